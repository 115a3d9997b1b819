#include "tls.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <windows.h>

#include "log.h"
#include "roots.h"

namespace zknet {
namespace {

// The offer, in this order: TLS 1.3 suites, then the TLS 1.2 ECDHE AEAD suites.
const char kSuites13[] = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
const char kSuites12[] =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
const char kGroups[] = "X25519:P-256:P-384";

// Called from inside OpenSSL: an exception must not unwind through its C frames. A session
// that cannot be kept (out of memory) is only a lost resumption.
int OnNewSession(SSL* ssl, SSL_SESSION* session) noexcept {
    auto* stream = static_cast<TlsStream*>(SSL_get_app_data(ssl));
    if (!stream) return 0;
    zk::SslSessionPtr owned(session);
    try {
        stream->context()->StoreSession(stream->session_key(), std::move(owned));
        return 1;  // the cache keeps the reference
    } catch (...) {
        owned.release();  // returning 0 makes OpenSSL drop the reference it passed
        return 0;
    }
}

}  // namespace

std::string OpenSslErrors() {
    std::string text;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text;
}

namespace {

// The configured context, made once per process and shared by every call (each call keeps its
// own sessions). Making one costs far more than a handshake: SSL_CTX_new fetches every algorithm
// from OpenSSL's provider under its locks, and many calls at once contend for them (fifty
// concurrent calls took 14 s under Wine with a context each). Null until one could be made;
// a failure is tried again by the next call.
SRWLOCK g_shared_lock = SRWLOCK_INIT;  // nothing to destroy when the process ends
SSL_CTX* g_shared = nullptr;           // guarded by g_shared_lock

SSL_CTX* MakeSharedContext(std::string* error) {
    // Never reads an openssl.cnf: no file on the player's machine changes our settings. No
    // clean-up at exit either: it would run after the process's other threads were ended, maybe
    // in the middle of a handshake holding one of OpenSSL's locks, and wait for it for ever.
    if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
        *error = "OpenSSL initialisation failed";
        return nullptr;
    }
    ERR_clear_error();
    zk::SslCtxPtr made(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* ctx = made.get();
    bool ok = ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
              SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1 &&
              SSL_CTX_set_ciphersuites(ctx, kSuites13) == 1 && SSL_CTX_set_cipher_list(ctx, kSuites12) == 1 &&
              SSL_CTX_set1_groups_list(ctx, kGroups) == 1;
    if (!ok) {
        *error = "TLS set-up failed: " + OpenSslErrors();
        return nullptr;
    }
    SSL_CTX_set_security_level(ctx, 2);
    // Read whole bursts of records per receive call: every socket call costs two round trips
    // to the Wine server, and the download is bound by them (64 KiB brought about 32 KiB per
    // receive, 256 KiB about 128 KiB and half the receiving time).
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, TlsContext::kReadAhead);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, OnNewSession);
    if (!roots::ConfigureTrust(ctx)) {
        *error = "TLS set-up failed: trusted roots unavailable " + OpenSslErrors();
        return nullptr;
    }
    return made.release();  // for the life of the process, like OpenSSL itself
}

SSL_CTX* SharedContext(std::string* error) {
    AcquireSRWLockExclusive(&g_shared_lock);
    try {
        if (!g_shared) g_shared = MakeSharedContext(error);
    } catch (...) {
        // Out of memory: no context this time, the next call tries again.
    }
    SSL_CTX* ctx = g_shared;
    ReleaseSRWLockExclusive(&g_shared_lock);
    return ctx;
}

}  // namespace

bool TlsContext::Init(std::string* error) {
    SSL_CTX* shared = SharedContext(error);
    if (!shared || SSL_CTX_up_ref(shared) != 1) return false;
    ctx_.reset(shared);
    return true;
}

SSL_SESSION* TlsContext::Session(const std::string& key) const {
    auto it = sessions_.find(key);
    return it == sessions_.end() ? nullptr : it->second.get();
}

void TlsContext::StoreSession(const std::string& key, zk::SslSessionPtr&& session) {
    auto it = sessions_.find(key);
    if (it != sessions_.end()) {
        it->second = std::move(session);
        return;
    }
    if (sessions_.size() >= kMaxSessions) sessions_.erase(sessions_.begin());
    sessions_.emplace(key, std::move(session));
}

TlsStream::~TlsStream() {
    if (ssl_ && clean_eof_ && error_.empty()) {
        ERR_clear_error();
        SSL_shutdown(ssl_.get());  // one non-blocking attempt to send close_notify
    }
    ssl_.reset();
    ERR_clear_error();
}

bool TlsStream::WaitFor(int ret, IoStatus* status) {
    int err = SSL_get_error(ssl_.get(), ret);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        bool timed_out = false;
        if (WaitSocket(sock_.get(), err == SSL_ERROR_WANT_WRITE, wait_.Until(), &timed_out, abort_.get(), stop_)) return true;
        error_ = timed_out ? "timed out" : WinsockErrorText(WSAGetLastError());
        *status = timed_out ? IoStatus::Timeout : IoStatus::Error;
        return false;
    }
    if (err == SSL_ERROR_ZERO_RETURN) {
        *status = IoStatus::Eof;
        return false;
    }
    if (err == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        clean_eof_ = false;
        *status = IoStatus::Eof;
        return false;
    }
    if (err == SSL_ERROR_SYSCALL) {
        int wsa = WSAGetLastError();
        std::string queued = OpenSslErrors();
        error_ = wsa ? WinsockErrorText(wsa) : queued.empty() ? "connection lost" : queued;
    } else {
        error_ = OpenSslErrors();
        if (error_.empty()) error_ = "TLS error " + std::to_string(err);
    }
    *status = IoStatus::Error;
    return false;
}

bool TlsStream::Handshake(const std::string& host, bool host_is_ip, uint16_t port, std::string* error) {
    ERR_clear_error();
    ssl_.reset(SSL_new(ctx_->get()));
    SSL* ssl = ssl_.get();
    if (!ssl) {
        *error = "TLS set-up failed: " + OpenSslErrors();
        return false;
    }
    key_ = host + ":" + std::to_string(port);
    SSL_set_app_data(ssl, this);
    // Windows socket handles fit in an int; OpenSSL's socket BIO keeps them so.
    SSL_set_fd(ssl, static_cast<int>(sock_.get()));
    bool ok;
    if (host_is_ip) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    } else {
        ok = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    if (!ok) {
        *error = "TLS set-up failed for " + host + ": " + OpenSslErrors();
        return false;
    }
    if (SSL_SESSION* cached = ctx_->Session(key_)) SSL_set_session(ssl, cached);
    for (;;) {
        ERR_clear_error();
        int ret = SSL_connect(ssl);
        if (ret == 1) break;
        IoStatus st = IoStatus::Error;
        if (WaitFor(ret, &st)) continue;
        long verify = SSL_get_verify_result(ssl);
        std::string why = st == IoStatus::Eof ? std::string("connection closed during the handshake") : error_;
        if (verify != X509_V_OK)
            why = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify) +
                  (why.empty() ? "" : " (" + why + ")");
        *error = "TLS handshake with " + host + " failed: " + why;
        if (error_.empty()) error_ = why;
        ZK_LOG(log::Level::Warn, "zk_net::tls", *error);
        return false;
    }
    ZK_LOG(log::Level::Debug, "zk_net::tls",
           std::string("TLS handshake with ") + host + " done: " + SSL_get_version(ssl) + ", " +
               SSL_get_cipher_name(ssl) + (SSL_session_reused(ssl) ? ", session resumed" : ""));
    return true;
}

IoStatus TlsStream::Read(char* buf, size_t cap, size_t* got) {
    *got = 0;
    if (deferred_ != IoStatus::Ok) {
        const IoStatus st = deferred_;
        deferred_ = IoStatus::Ok;
        return st;
    }
    if (wait_.Expired()) {
        error_ = "timed out";
        return IoStatus::Timeout;
    }
    for (;;) {
        ERR_clear_error();
        size_t n = 0;
        int ret = SSL_read_ex(ssl_.get(), buf, cap, &n);
        if (ret == 1) {
            *got = n;
            break;
        }
        IoStatus st = IoStatus::Error;
        if (!WaitFor(ret, &st)) return st;
    }
    // One record per SSL_read: the records already received come along in the same call, so a
    // large read gives a large write. Never waits for more; a failure behind them is kept for the
    // next call, after the bytes that came before it.
    while (*got < cap && SSL_has_pending(ssl_.get())) {
        ERR_clear_error();
        size_t n = 0;
        int ret = SSL_read_ex(ssl_.get(), buf + *got, cap - *got, &n);
        if (ret == 1) {
            *got += n;
            continue;
        }
        const int err = SSL_get_error(ssl_.get(), ret);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) break;
        IoStatus st = IoStatus::Error;
        WaitFor(ret, &st);  // does not wait for these: records why the stream ended
        deferred_ = st;
        break;
    }
    ERR_clear_error();
    return IoStatus::Ok;
}

IoStatus TlsStream::WriteAll(const char* data, size_t size) {
    while (size > 0) {
        ERR_clear_error();
        size_t n = 0;
        int ret = SSL_write_ex(ssl_.get(), data, size, &n);
        if (ret == 1) {
            data += n;
            size -= n;
            continue;
        }
        IoStatus st = IoStatus::Error;
        if (!WaitFor(ret, &st)) return st == IoStatus::Eof ? IoStatus::Error : st;
    }
    return IoStatus::Ok;
}

}  // namespace zknet
