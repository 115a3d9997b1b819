#include "client.h"

#include "log.h"
#include "zkbase/text.h"

namespace zknet {
namespace {

const char kTarget[] = "zk_net::client";

std::string KeyOf(const Url& url) {
    return url.scheme + "://" + url.host + ":" + std::to_string(url.EffectivePort());
}

std::string HeadersForLog(const ResponseHead& h) {
    std::string s = h.version + " " + std::to_string(h.status) + " " + h.reason;
    for (const auto& x : h.headers) s += "\\r\\n" + x.name + ":" + x.value;
    return s;
}

}  // namespace

std::unique_ptr<Connection> Client::Open(const Url& url, Failure* failure) {
    std::unique_ptr<Stream> s = connector_->Connect(url, deadline_ms_, failure);
    if (!s) {
        failure->url = url.Serialize();
        return nullptr;
    }
    auto conn = std::make_unique<Connection>(std::move(s));
    conn->key = KeyOf(url);
    ++connections_;
    return conn;
}

bool Client::Exchange(const Url& url, const std::string& head, std::unique_ptr<Connection>* conn_out,
                      ResponseHead* rh, Failure* failure) {
    std::unique_ptr<Connection> conn;
    bool reused = false;
    if (pooled_ && pooled_->key == KeyOf(url)) {
        conn = std::move(pooled_);
        reused = true;
        ZK_LOG(log::Level::Debug, kTarget, "reusing connection to " + conn->key);
    }
    pooled_.reset();
    bool counted = false;  // a request sent again on a fresh connection is still one request
    for (;;) {
        if (!conn) {
            conn = Open(url, failure);
            if (!conn) return false;
        }
        conn->stream->UseDeadline(conn->stream->NowMs() + kHeadTimeoutMs);
        ZK_LOG(log::Level::Debug, kTarget, "request head: " + MaskHeadForLog(head));
        std::string error;
        IoStatus ws = conn->stream->WriteAll(head.data(), head.size());
        if (ws == IoStatus::Ok && !counted) {
            counted = true;
            ++requests_;
        }
        HeadResult hr = HeadResult::Failed;
        if (ws == IoStatus::Ok) {
            hr = ReadResponseHead(&conn->reader, rh, &error);
        } else {
            error = "writing the request failed: " + conn->stream->LastError();
        }
        // A pooled connection that the server closed meanwhile: try once more on a new one.
        if (reused && (ws == IoStatus::Error || ws == IoStatus::Eof || hr == HeadResult::Empty)) {
            ZK_LOG(log::Level::Debug, kTarget, "pooled connection was closed; connecting again");
            conn.reset();
            reused = false;
            continue;
        }
        if (ws == IoStatus::Timeout) return Fail(failure, FailureKind::Timeout, error, url.Serialize());
        if (ws != IoStatus::Ok) return Fail(failure, FailureKind::Io, error, url.Serialize());
        if (hr == HeadResult::TimedOut) return Fail(failure, FailureKind::Timeout, error, url.Serialize());
        if (hr != HeadResult::Ok) return Fail(failure, FailureKind::BadResponse, error, url.Serialize());
        ZK_LOG(log::Level::Debug, kTarget, "response head: " + log::MaskSecrets(HeadersForLog(*rh)));
        *conn_out = std::move(conn);
        return true;
    }
}

void Client::MaybePool(std::unique_ptr<Connection> conn, const BodyFraming& framing) {
    if (!framing.keep_alive) return;
    conn->stream->UseIdleTimeout(kBodyIdleTimeoutMs);
    auto body = MakeBodyReader(framing, &conn->reader);
    char buf[4096];
    size_t total = 0;
    for (;;) {
        size_t got = 0;
        BodyStatus st = body->Read(buf, sizeof buf, &got);
        if (st == BodyStatus::End) break;
        total += got;
        if (st == BodyStatus::Error || total > 65536) return;  // not worth waiting for
    }
    body.reset();
    if (conn->reader.Buffered()) return;  // bytes beyond the response: do not trust it again
    pooled_ = std::move(conn);
}

void Client::Release(std::unique_ptr<Response> resp) {
    if (!resp || !resp->conn || !resp->framing.keep_alive) return;
    resp->body.reset();                      // reads through the connection: goes first
    if (resp->conn->reader.Buffered()) return;  // bytes beyond the response: do not trust it again
    pooled_ = std::move(resp->conn);
}

bool Client::Get(const std::string& url_text, const HeaderList& caller_headers, std::unique_ptr<Response>* out,
                 Failure* failure, uint64_t deadline_ms) {
    deadline_ms_ = deadline_ms;
    if (Run(url_text, caller_headers, out, failure)) return true;
    ZK_LOG(log::Level::Debug, kTarget, "request failed: " + failure->Describe());
    return false;
}

bool Client::Run(const std::string& url_text, const HeaderList& caller_headers, std::unique_ptr<Response>* out,
                 Failure* failure) {
    std::string bad;
    if (!ValidateHeaders(caller_headers, &bad))
        return Fail(failure, FailureKind::BadHeader, "invalid header '" + bad + "'", url_text);
    Url url;
    switch (ParseUrl(url_text, nullptr, idna_, &url)) {
        case UrlError::None: break;
        case UrlError::UnknownScheme:
            return Fail(failure, FailureKind::UnknownScheme, "unknown scheme " + url.scheme, url_text);
        case UrlError::Invalid: return Fail(failure, FailureKind::BadUrl, "Bad URL", url_text);
    }
    HeaderList headers = caller_headers;
    int redirects = 0;
    for (;;) {
        std::string head = BuildRequestHead(url, headers);
        std::unique_ptr<Connection> conn;
        ResponseHead rh;
        if (!Exchange(url, head, &conn, &rh, failure)) return false;
        BodyFraming framing = FramingOf(rh);
        const int status = rh.status;
        if (status >= 300 && status <= 398) {
            if (redirects == kMaxRedirects)
                return Fail(failure, FailureKind::TooManyRedirects,
                            "reached max redirects (" + std::to_string(kMaxRedirects + 1) + ")", url.Serialize());
            std::string location;
            const bool follow = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
            if (rh.Get("location", &location) && follow) {
                Url next;
                switch (ParseUrl(location, &url, idna_, &next)) {
                    case UrlError::None: break;
                    case UrlError::UnknownScheme:
                        return Fail(failure, FailureKind::UnknownScheme, "unknown scheme " + next.scheme, location);
                    case UrlError::Invalid:
                        return Fail(failure, FailureKind::BadUrl, "Bad redirection: " + location, url.Serialize());
                }
                // Downloaded code must stay authenticated: never from https down to http.
                if (url.IsHttps() && !next.IsHttps())
                    return Fail(failure, FailureKind::InsecureRedirect,
                                "refusing redirect from https to http: " + location, url.Serialize());
                ZK_LOG(log::Level::Debug, kTarget,
                       "redirect " + std::to_string(status) + " to " + log::MaskSecrets(next.Serialize()));
                for (auto it = headers.begin(); it != headers.end();)
                    it = zk::EqualsAsciiNoCase(it->name, "authorization") ||
                                 zk::EqualsAsciiNoCase(it->name, "content-length")
                             ? headers.erase(it)
                             : it + 1;
                if (KeyOf(next) == conn->key) MaybePool(std::move(conn), framing);
                url = next;
                ++redirects;
                continue;
            }
        }
        auto resp = std::make_unique<Response>();
        resp->url = url.Serialize();
        resp->head = std::move(rh);
        resp->framing = framing;
        resp->conn = std::move(conn);
        resp->conn->stream->UseIdleTimeout(kBodyIdleTimeoutMs);
        resp->body = MakeBodyReader(resp->framing, &resp->conn->reader);
        *out = std::move(resp);
        return true;
    }
}

}  // namespace zknet
