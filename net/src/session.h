#pragma once
// One call's client with its Windows connector, shared by zk_http_get and zk_http_download.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "client.h"
#include "idna_win.h"
#include "win_connector.h"

namespace zknet {

struct CallSession {
    WinConnector connector;  // outlives the client and every response
    Client client{&connector, WindowsIdnaToAscii};
};

const char kHttpTarget[] = "zk_net::http";

// Bytes the file downloads read and write at once at most: one read brings every TLS record
// already received, and each write costs a system call and more under Wine.
constexpr size_t kFileChunk = 256 * 1024;

// The result struct a call fills: the caller's, cleared with its struct_size kept, or local when
// the caller gave none. Null when the caller's is older than this library's (too small).
template <class Result>
Result* FreshResult(Result* given, Result* local) {
    if (given && given->struct_size < sizeof(Result)) return nullptr;
    Result* out = given ? given : local;
    const uint32_t size = given ? given->struct_size : static_cast<uint32_t>(sizeof(Result));
    *out = Result{};
    out->struct_size = size;
    return out;
}

}  // namespace zknet
