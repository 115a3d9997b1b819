#pragma once
// One call's client with its Windows connector, shared by zk_http_get and zk_http_download.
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

}  // namespace zknet
