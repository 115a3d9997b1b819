#pragma once
// Connections over Winsock, secured with OpenSSL for https.
#include <memory>

#include "connector.h"
#include "tcp.h"
#include "tls.h"

namespace zknet {

class WinConnector : public Connector {
public:
    std::unique_ptr<Stream> Connect(const Url& url, uint64_t deadline_ms, Failure* failure) override;

private:
    WinsockSession wsa_;                // declared first: outlives every socket
    std::unique_ptr<TlsContext> tls_;   // made on the first https connection
};

}  // namespace zknet
