#pragma once
// URL parsing by the WHATWG URL Standard, for the two schemes the client speaks (http, https).
// No Windows API here: the IDNA step is handed in, so the parser also builds natively.
#include <cstdint>
#include <functional>
#include <string>

namespace zknet {

// Domain to ASCII for a host that holds non-ASCII text (input UTF-8, output ASCII).
// Returns false when the name cannot be converted.
using IdnaToAscii = std::function<bool(const std::string& utf8, std::string* ascii)>;

struct Url {
    std::string scheme;    // "http" or "https"
    std::string username;  // percent-encoded
    std::string password;  // percent-encoded
    std::string host;      // serialized: domain, dotted IPv4 or "[v6]"
    int port = -1;         // -1 when absent or the scheme's default
    std::string path;      // serialized path, always starting with "/"
    std::string query;     // without "?"; empty when absent or empty
    bool has_query = false;

    bool IsHttps() const { return scheme == "https"; }
    uint16_t EffectivePort() const { return static_cast<uint16_t>(port >= 0 ? port : IsHttps() ? 443 : 80); }
    bool HostIsIp() const;
    // Host without IPv6 brackets, as the resolver wants it.
    std::string HostForResolver() const;
    // What goes into the request line: path, then "?" and the query when the query is not empty.
    std::string Target() const;
    // What goes into the Host header: host, and ":" port when not the default.
    std::string Authority() const;
    std::string Serialize() const;  // without the fragment
    bool SameOrigin(const Url& o) const {
        return scheme == o.scheme && host == o.host && EffectivePort() == o.EffectivePort();
    }
};

enum class UrlError { None, Invalid, UnknownScheme };

// Parses input (already valid UTF-8) against an optional base. On UnknownScheme,
// out->scheme holds the scheme that was found.
UrlError ParseUrl(const std::string& input, const Url* base, const IdnaToAscii& idna, Url* out);

// Host parsing for special schemes (exposed for tests): input is the still percent-encoded host.
bool ParseHost(const std::string& input, const IdnaToAscii& idna, std::string* out);

}  // namespace zknet
