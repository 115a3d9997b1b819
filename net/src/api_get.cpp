// zk_http_get and zk_free_buffer.
#include <windows.h>

#include <cstring>
#include <new>

#include "init.h"
#include "log.h"
#include "session.h"
#include "zk_net.h"
#include "zkbase/text.h"

namespace zknet {
namespace {

// Growable body buffer on the process heap, handed to the caller as it is.
class HeapBuffer {
public:
    ~HeapBuffer() {
        if (p_) HeapFree(GetProcessHeap(), 0, p_);
    }
    bool Reserve(size_t need) {
        if (need <= cap_) return true;
        size_t cap = cap_ ? cap_ : 16384;
        while (cap < need) {
            if (cap > SIZE_MAX / 2) return false;
            cap *= 2;
        }
        void* p = p_ ? HeapReAlloc(GetProcessHeap(), 0, p_, cap) : HeapAlloc(GetProcessHeap(), 0, cap);
        if (!p) return false;
        p_ = static_cast<uint8_t*>(p);
        cap_ = cap;
        return true;
    }
    uint8_t* data() { return p_; }
    size_t size() const { return size_; }
    void grow(size_t n) { size_ += n; }
    size_t room() const { return cap_ - size_; }
    // Shrinks to the exact size and gives up ownership.
    uint8_t* Release() {
        void* p = p_ ? HeapReAlloc(GetProcessHeap(), 0, p_, size_) : HeapAlloc(GetProcessHeap(), 0, 0);
        if (!p) p = p_;  // a failed shrink keeps the larger block, still valid
        p_ = nullptr;
        cap_ = size_ = 0;
        return static_cast<uint8_t*>(p);
    }

private:
    uint8_t* p_ = nullptr;
    size_t cap_ = 0, size_ = 0;
};

// Reads the (decoded) body; max_body 0 means no cap. Never holds more than max_body bytes:
// each read asks for at most one byte past the cap, which is how a longer body shows.
int32_t ReadWholeBody(BodyReader* body, HeapBuffer* buf, uint64_t max_body, uint32_t* flags) {
    for (;;) {
        if (buf->room() < 8192 && !buf->Reserve(buf->size() + 8192)) return ZK_ERR_BODY;
        size_t ask = buf->room();
        if (max_body != 0) {
            const uint64_t left = max_body - buf->size() + 1;
            if (left < ask) ask = static_cast<size_t>(left);
        }
        size_t got = 0;
        BodyStatus st = body->Read(reinterpret_cast<char*>(buf->data()) + buf->size(), ask, &got);
        if (st == BodyStatus::End) return ZK_OK;
        if (st == BodyStatus::Error) return ZK_ERR_BODY;
        buf->grow(got);
        if (max_body != 0 && buf->size() > max_body) {
            *flags |= ZK_GETR_TOO_LARGE;
            return ZK_ERR_BODY;
        }
    }
}

std::string ContentType(const ResponseHead& head) {
    std::string ct;
    if (!head.Get("content-type", &ct)) return "text/plain";
    size_t semi = ct.find(';');
    return semi == std::string::npos ? ct : ct.substr(0, semi);
}

std::string ByteList(const uint8_t* p, size_t n) {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += std::to_string(p[i]);
    }
    return s + "]";
}

void LogBody(const std::string& url, const ResponseHead& head, const uint8_t* p, size_t n) {
    if (!log::Enabled(log::Level::Info)) return;
    try {
        std::string ct = ContentType(head);
        bool text = ct.find("text") != std::string::npos || ct.find("html") != std::string::npos ||
                    ct.find("json") != std::string::npos || ct.find("javascript") != std::string::npos;
        std::string body =
            text ? zk::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(p), n)) : ByteList(p, n);
        ZK_LOG(log::Level::Info, kHttpTarget, "http response url:" + log::MaskSecrets(url) + ", body:" + body);
    } catch (...) {
        // A body too large to format is simply not logged.
    }
}

int32_t HttpGet(const char* url_arg, const zk_http_header* headers, int32_t header_count, uint64_t max_body,
                uint8_t** out_body, size_t* out_body_len, zk_get_result* result) {
    EnsureInitialized();
    if (!url_arg || header_count < 0) return ZK_ERR_ARGUMENT;
    const std::string url = zk::SanitizeUtf8(url_arg);
    ZK_LOG(log::Level::Info, kHttpTarget, "http get url:" + log::MaskSecrets(url));
    HeaderList list;
    if (headers && header_count > 0) {
        for (int32_t i = 0; i < header_count; ++i) {
            if (!headers[i].key || !headers[i].value) return ZK_ERR_ARGUMENT;
            std::string key = zk::SanitizeUtf8(headers[i].key);
            std::string value = zk::SanitizeUtf8(headers[i].value);
            ZK_LOG(log::Level::Info, kHttpTarget,
                   "request head key:" + key + ", value:" + (log::IsCredentialHeader(key) ? "***" : value));
            SetHeader(&list, std::move(key), std::move(value));
        }
    }
    // The launcher waits for this call before it shows any window: the whole request, not only
    // each silence, has a limit.
    const uint64_t deadline = MonotonicMs() + kGetTotalTimeoutMs;
    CallSession session;
    std::unique_ptr<Response> resp;
    Failure failure;
    if (!session.client.Get(url, list, &resp, &failure, deadline)) {
        ZK_LOG(log::Level::Info, kHttpTarget, "http response error. unknown:" + failure.Describe());
        return ZK_ERR_REQUEST;
    }
    result->status = resp->head.status;
    if (resp->head.status >= 400) {
        ZK_LOG(log::Level::Info, kHttpTarget,
               "http response error. url:" + log::MaskSecrets(url) + ", status:" + std::to_string(resp->head.status));
        return resp->head.status;
    }
    // A declared length past the cap is refused before a byte of it is read (a gzip body's
    // length is not what the caller would receive; its expansion is counted while reading).
    if (max_body != 0 && resp->framing.kind == BodyFraming::Length && !resp->framing.gzip &&
        resp->framing.length > max_body) {
        result->flags |= ZK_GETR_TOO_LARGE;
        return ZK_ERR_BODY;
    }
    HeapBuffer buf;
    try {
        const int32_t read = ReadWholeBody(resp->body.get(), &buf, max_body, &result->flags);
        if (read != ZK_OK) return read;
    } catch (const std::bad_alloc&) {
        return ZK_ERR_BODY;
    }
    LogBody(url, resp->head, buf.data(), buf.size());
    size_t len = buf.size();
    *out_body = buf.Release();
    *out_body_len = len;
    return ZK_OK;
}

}  // namespace
}  // namespace zknet

extern "C" {

int32_t ZK_NET_CALL zk_http_get(const char* url, const zk_http_header* headers, int32_t header_count,
                                uint8_t** out_body, size_t* out_body_len) {
    try {
        zk_get_result ignored{};
        return zknet::HttpGet(url, headers, header_count, 0, out_body, out_body_len, &ignored);
    } catch (...) {
        return ZK_ERR_REQUEST;
    }
}

int32_t ZK_NET_CALL zk_http_get_ex(const char* url, const zk_get_options* options, uint8_t** out_body,
                                   size_t* out_body_len, zk_get_result* result) {
    zk_get_result local{};
    if (result) {
        if (result->struct_size < sizeof(zk_get_result)) return ZK_ERR_ARGUMENT;
        result->flags = 0;
        result->status = 0;
    }
    zk_get_result* out = result ? result : &local;
    if (!options || options->struct_size < sizeof(zk_get_options) || !out_body || !out_body_len)
        return ZK_ERR_ARGUMENT;
    try {
        return zknet::HttpGet(url, options->headers, options->header_count, options->max_body, out_body,
                              out_body_len, out);
    } catch (...) {
        return ZK_ERR_REQUEST;
    }
}

void ZK_NET_CALL zk_free_buffer(uint8_t* buffer) {
    if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
}

}
