#pragma once
// Where the client gets its connections from: resolve, connect and (for https) secure them.
#include <memory>
#include <string>

#include "failure.h"
#include "stream.h"
#include "url.h"

namespace zknet {

constexpr uint32_t kConnectTimeoutMs = 30000;   // one deadline for all addresses of a host
constexpr uint32_t kHeadTimeoutMs = 30000;      // from connect to a complete response head
constexpr uint32_t kBodyIdleTimeoutMs = 60000;  // silence allowed while reading a body
constexpr uint32_t kGetTotalTimeoutMs = 60000;  // a whole zk_http_get, first connect to last byte
constexpr uint64_t kNoDeadline = UINT64_MAX;

class Connector {
public:
    virtual ~Connector() = default;
    // A connected (and for https verified) stream to url's host whose waits never pass
    // deadline_ms, or null with *failure set (its kind, message and cause; not its URL).
    virtual std::unique_ptr<Stream> Connect(const Url& url, uint64_t deadline_ms, Failure* failure) = 0;
};

}  // namespace zknet
