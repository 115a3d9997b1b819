#include "win_connector.h"

namespace zknet {

std::unique_ptr<Stream> WinConnector::Connect(const Url& url, std::string* error) {
    if (!wsa_.ok()) {
        *error = "Connect error: Winsock unavailable";
        return nullptr;
    }
    UniqueSocket sock;
    std::string peer;
    if (!ConnectTcp(url.HostForResolver(), url.EffectivePort(), MonotonicMs() + kConnectTimeoutMs, &sock, &peer,
                    error))
        return nullptr;
    const uint64_t head_deadline = MonotonicMs() + kHeadTimeoutMs;
    if (!url.IsHttps()) {
        auto s = std::make_unique<TcpStream>(std::move(sock));
        s->UseDeadline(head_deadline);
        return s;
    }
    if (!tls_) {
        tls_ = std::make_unique<TlsContext>();
        if (!tls_->Init(error)) {
            tls_.reset();
            return nullptr;
        }
    }
    auto s = std::make_unique<TlsStream>(tls_.get(), std::move(sock));
    s->UseDeadline(head_deadline);
    if (!s->Handshake(url.HostForResolver(), url.HostIsIp(), url.EffectivePort(), error)) return nullptr;
    return s;
}

}  // namespace zknet
