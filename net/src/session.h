#pragma once
// One call's client with its Windows connector, shared by zk_http_get and zk_http_download.
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A caller's options of this or an older, shorter version (at least v1_size bytes): what it has,
// the members it does not know zero. False when it is shorter than the first version.
template <class Options>
bool ReadOptions(const Options* given, size_t v1_size, Options* out) {
    if (!given || given->struct_size < v1_size) return false;
    *out = Options{};
    std::memcpy(out, given, given->struct_size < sizeof(Options) ? given->struct_size : sizeof(Options));
    return true;
}

// The result a call fills: the caller's own when it is of this version, else a whole local one
// whose first members Sync copies into the caller's older struct (before every progress call
// and at the end). Cleared at once, its struct_size kept.
template <class Result>
class ResultOut {
public:
    ResultOut(Result* given, size_t v1_size) : given_(given) {
        ok_ = !given || given->struct_size >= v1_size;
        if (!ok_) return;
        const uint32_t size = given ? given->struct_size : static_cast<uint32_t>(sizeof(Result));
        out_ = given && size >= sizeof(Result) ? given : &local_;
        *out_ = Result{};
        out_->struct_size = size;
        Sync();
    }
    bool ok() const { return ok_; }
    Result* get() { return out_; }
    void Sync() {
        if (given_ && out_ == &local_) std::memcpy(given_, &local_, given_->struct_size);
    }

private:
    Result* given_;
    Result local_{};
    Result* out_ = &local_;
    bool ok_ = false;
};

// The first version of a struct: its members up to (not including) the first one of the second.
#define ZK_V1_SIZE(type, first_v2_member) offsetof(type, first_v2_member)

}  // namespace zknet
