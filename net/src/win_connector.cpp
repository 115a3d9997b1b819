/*
 * Opens one connection for a URL: TCP first, then for https a TLS handshake over the same socket,
 * giving back a stream ready for use or null. The TLS context is built once and kept for later
 * connections.
 */
#include "win_connector.h"

namespace zknet {

std::unique_ptr<Stream> WinConnector::Connect(const Url& url, uint64_t deadline_ms, Failure* failure) {
    if (!wsa_.ok()) {
        Fail(failure, FailureKind::Connect, "Connect error", {}, "Winsock unavailable");
        return nullptr;
    }
    const uint64_t connect_deadline = MonotonicMs() + kConnectTimeoutMs;
    zk::UniqueSocket sock;
    std::string peer;
    if (!ConnectTcp(url.HostForResolver(), url.EffectivePort(),
                    connect_deadline < deadline_ms ? connect_deadline : deadline_ms, &sock, &peer, failure, stop_))
        return nullptr;
    // Counted from the finished TCP connect, so a slow connect takes nothing from it; for https it
    // is set before the handshake.
    const uint64_t head_deadline = MonotonicMs() + kHeadTimeoutMs;
    if (!url.IsHttps()) {
        auto s = std::make_unique<TcpStream>(std::move(sock), stop_);
        s->CapWaits(deadline_ms);
        s->UseDeadline(head_deadline);
        return s;
    }
    if (!tls_) {
        tls_ = std::make_unique<TlsContext>();
        std::string error;
        if (!tls_->Init(&error)) {
            // Dropped on failure, so the next https connection builds a new one instead of using
            // one half set up.
            tls_.reset();
            Fail(failure, FailureKind::Tls, error);
            return nullptr;
        }
    }
    auto s = std::make_unique<TlsStream>(tls_.get(), std::move(sock), stop_);
    s->CapWaits(deadline_ms);
    s->UseDeadline(head_deadline);
    std::string error;
    if (!s->Handshake(url.HostForResolver(), url.HostIsIp(), url.EffectivePort(), &error)) {
        Fail(failure, FailureKind::Tls, error);
        return nullptr;
    }
    return s;
}

}  // namespace zknet
