#include "failure.h"

#include "log.h"

namespace zknet {

const char* KindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::BadHeader: return "BadHeader";
        case FailureKind::BadUrl: return "BadUrl";
        case FailureKind::UnknownScheme: return "UnknownScheme";
        case FailureKind::Dns: return "Dns";
        case FailureKind::Connect: return "ConnectionFailed";
        case FailureKind::Tls: return "Tls";
        case FailureKind::Io: return "Io";
        case FailureKind::Timeout: return "Timeout";
        case FailureKind::BadResponse: return "BadResponse";
        case FailureKind::TooManyRedirects: return "TooManyRedirects";
        case FailureKind::InsecureRedirect: return "InsecureRedirect";
    }
    return "Unknown";
}

std::string Failure::Describe() const {
    std::string s = KindName(kind);
    if (!message.empty()) s += ": " + message;
    if (!url.empty()) s += " (" + url + ")";
    if (!cause.empty()) s += " caused by: " + cause;
    return log::MaskSecrets(s);  // a Location or URL may carry a password
}

bool Fail(Failure* f, FailureKind kind, std::string message, std::string url, std::string cause) {
    f->kind = kind;
    f->message = std::move(message);
    f->url = std::move(url);
    f->cause = std::move(cause);
    return false;
}

}  // namespace zknet
