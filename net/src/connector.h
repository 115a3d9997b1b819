#pragma once
// Where the client gets its connections from: resolve, connect and (for https) secure them.
#include <memory>
#include <string>

#include "stream.h"
#include "url.h"

namespace zknet {

constexpr uint32_t kConnectTimeoutMs = 30000;  // one deadline for all addresses of a host
constexpr uint32_t kHeadTimeoutMs = 30000;     // from connect to a complete response head
constexpr uint32_t kBodyIdleTimeoutMs = 60000; // silence allowed while reading a body

class Connector {
public:
    virtual ~Connector() = default;
    // A connected (and for https verified) stream to url's host, or null with *error set.
    virtual std::unique_ptr<Stream> Connect(const Url& url, std::string* error) = 0;
};

}  // namespace zknet
