#pragma once
// TLS for one client: a context with the fixed settings (TLS 1.2-1.3, the suites and groups in
// our order, level 2, built-in roots only, no ALPN, no client certificate) and its sessions.
#include <map>
#include <memory>
#include <string>

#include "tcp.h"
#include "zkbase/openssl.h"

namespace zknet {

class TlsContext {
public:
    TlsContext() = default;
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    bool Init(std::string* error);
    SSL_CTX* get() const { return ctx_.get(); }
    // Resumable session for host:port (owned by the cache) or null.
    SSL_SESSION* Session(const std::string& key) const;
    // Takes the session over; if storing it throws, session still holds it.
    void StoreSession(const std::string& key, zk::SslSessionPtr&& session);

    static constexpr size_t kMaxSessions = 256;
    static constexpr size_t kReadAhead = 256 * 1024;  // bytes received per socket call at most

private:
    zk::SslCtxPtr ctx_;
    std::map<std::string, zk::SslSessionPtr> sessions_;
};

class TlsStream : public Stream {
public:
    // stop (may be null): the caller's event that ends every wait, the handshake's too.
    TlsStream(TlsContext* ctx, zk::UniqueSocket sock, HANDLE stop = nullptr)
        : ctx_(ctx), sock_(std::move(sock)), stop_(stop) {}
    ~TlsStream() override;
    // Handshake with server-name indication for names (not for IP literals) and verification
    // of the chain and of the name or address.
    bool Handshake(const std::string& host, bool host_is_ip, uint16_t port, std::string* error);

    // Up to cap bytes: at least one record's, and every further one already received.
    IoStatus Read(char* buf, size_t cap, size_t* got) override;
    IoStatus WriteAll(const char* data, size_t size) override;
    void UseDeadline(uint64_t deadline_ms) override { wait_.Fixed(deadline_ms); }
    void UseIdleTimeout(uint32_t ms) override { wait_.Idle(ms); }
    void CapWaits(uint64_t deadline_ms) override { wait_.cap_ms = deadline_ms; }
    uint64_t NowMs() const override { return MonotonicMs(); }
    std::string LastError() const override { return error_; }
    bool EofWasClean() const override { return clean_eof_; }
    void Abort() override {
        abort_.Set();
        shutdown(sock_.get(), SD_BOTH);
    }

    const std::string& session_key() const { return key_; }
    TlsContext* context() const { return ctx_; }

private:
    // After an SSL call returned ret: waits as it asks, or fails. Returns true to retry.
    bool WaitFor(int ret, IoStatus* status);

    TlsContext* ctx_;
    zk::UniqueSocket sock_;
    zk::SslPtr ssl_;
    WaitRule wait_;
    std::string error_;
    std::string key_;
    bool clean_eof_ = true;
    IoStatus deferred_ = IoStatus::Ok;  // how the stream ended behind bytes already handed out
    AbortSignal abort_;
    HANDLE stop_;
};

// The OpenSSL error queue as text (and cleared).
std::string OpenSslErrors();

}  // namespace zknet
