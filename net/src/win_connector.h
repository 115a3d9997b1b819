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
    // A manual-reset event (may be null) that, once set, ends every wait of the connections made
    // from here on and of one still connecting or securing: the caller's stop.
    void StopOn(HANDLE stop) { stop_ = stop; }

private:
    WinsockSession wsa_;                // declared first: outlives every socket
    std::unique_ptr<TlsContext> tls_;   // made on the first https connection
    HANDLE stop_ = nullptr;
};

}  // namespace zknet
