#pragma once
// A transport failure (no usable response) as a kind, a message, the URL and the cause. Code
// decides by the kind; the texts are only for the log, rendered in one place (Describe).
#include <string>

namespace zknet {

enum class FailureKind {
    BadHeader,         // a request header that may not be sent
    BadUrl,            // the URL (or a redirect's location) does not parse
    UnknownScheme,     // neither http nor https
    Dns,               // the host name has no address
    Connect,           // no address accepted a connection in time
    Tls,               // TLS set-up, handshake or certificate
    Io,                // writing the request failed
    Timeout,           // no complete response head in time
    BadResponse,       // closed, malformed or oversized response head
    TooManyRedirects,
    InsecureRedirect,  // https redirected down to http
};

const char* KindName(FailureKind kind);

struct Failure {
    FailureKind kind = FailureKind::BadResponse;
    std::string message;  // e.g. "reached max redirects (5)"
    std::string url;      // the URL being requested when it happened
    std::string cause;    // underlying error, if any
    // "Kind: message (url) caused by: cause", secrets masked.
    std::string Describe() const;
};

// Sets *f and returns false, for one-line failure returns.
bool Fail(Failure* f, FailureKind kind, std::string message, std::string url = {}, std::string cause = {});

}  // namespace zknet
