#pragma once
// TLS for one client: a context with the fixed settings (TLS 1.2-1.3, the suites and groups in
// our order, level 2, built-in roots only, no ALPN, no client certificate) and its sessions.
#include <openssl/ssl.h>

#include <map>
#include <memory>
#include <string>

#include "tcp.h"

namespace zknet {

class TlsContext {
public:
    TlsContext() = default;
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    bool Init(std::string* error);
    SSL_CTX* get() const { return ctx_; }
    // Resumable session for host:port (owned by the cache) or null.
    SSL_SESSION* Session(const std::string& key) const;
    void StoreSession(const std::string& key, SSL_SESSION* session);  // takes ownership

    static constexpr size_t kMaxSessions = 256;

private:
    SSL_CTX* ctx_ = nullptr;
    std::map<std::string, SSL_SESSION*> sessions_;
};

class TlsStream : public Stream {
public:
    TlsStream(TlsContext* ctx, UniqueSocket sock) : ctx_(ctx), sock_(std::move(sock)) {}
    ~TlsStream() override;
    // Handshake with server-name indication for names (not for IP literals) and verification
    // of the chain and of the name or address.
    bool Handshake(const std::string& host, bool host_is_ip, uint16_t port, std::string* error);

    IoStatus Read(char* buf, size_t cap, size_t* got) override;
    IoStatus WriteAll(const char* data, size_t size) override;
    void UseDeadline(uint64_t deadline_ms) override { wait_.Fixed(deadline_ms); }
    void UseIdleTimeout(uint32_t ms) override { wait_.Idle(ms); }
    void CapWaits(uint64_t deadline_ms) override { wait_.cap_ms = deadline_ms; }
    uint64_t NowMs() const override { return MonotonicMs(); }
    std::string LastError() const override { return error_; }
    bool EofWasClean() const override { return clean_eof_; }

    const std::string& session_key() const { return key_; }
    TlsContext* context() const { return ctx_; }

private:
    // After an SSL call returned ret: waits as it asks, or fails. Returns true to retry.
    bool WaitFor(int ret, IoStatus* status);

    TlsContext* ctx_;
    UniqueSocket sock_;
    SSL* ssl_ = nullptr;
    WaitRule wait_;
    std::string error_;
    std::string key_;
    bool clean_eof_ = true;
};

// The OpenSSL error queue as text (and cleared).
std::string OpenSslErrors();

}  // namespace zknet
