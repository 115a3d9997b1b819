/*
 * Turns text into a Url, on its own or resolved against a base, and joins a Url's parts back into
 * strings. ParseUrl cleans the input, reads the scheme and then chooses how much to take from the
 * base: nothing, the scheme, the authority too, or also its path. The authority is read before the
 * path, and ParsePath finishes path and query on all routes but an empty, query-only or
 * fragment-only reference. The work happens in a local Url that is copied to the caller only on
 * success, so a failure changes at most the caller's scheme.
 */
#include "url.h"

#include <utility>
#include <vector>

#include "zkbase/text.h"

namespace zknet {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSlash(char c) { return c == '/' || c == '\\'; }
std::string LowerAscii(std::string s) {
    for (auto& c : s) c = zk::AsciiLower(c);
    return s;
}

// The sets share a common core. kQuerySpecial adds the single quote, kPath adds ? ^ ` { }, and
// kUserinfo is kPath plus the delimiters that would split an authority.
enum EncodeSet { kQuerySpecial, kPath, kUserinfo };

// "%" is in no set, so escapes already in the input pass through: "%20" stays "%20" and does not
// become "%2520".
bool InSet(unsigned char b, EncodeSet set) {
    if (b < 0x20 || b > 0x7E) return true;  // C0 controls and everything beyond ASCII
    switch (b) {
        case ' ': case '"': case '#': case '<': case '>':
            return true;
        case '\'':
            return set == kQuerySpecial;
        case '?': case '^': case '`': case '{': case '}':
            return set != kQuerySpecial;
        case '/': case ':': case ';': case '=': case '@': case '[': case '\\': case ']': case '|':
            return set == kUserinfo;
        default:
            return false;
    }
}

// Appends the half-open range [from, to) byte by byte, so a two-byte UTF-8 character such as C3 A9
// becomes "%C3%A9".
void AppendEncoded(std::string* out, const std::string& in, size_t from, size_t to, EncodeSet set) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = from; i < to; ++i) {
        // Unsigned, because a negative char would index kHex out of range.
        auto b = static_cast<unsigned char>(in[i]);
        if (InSet(b, set)) {
            out->push_back('%');
            out->push_back(kHex[b >> 4]);
            out->push_back(kHex[b & 15]);
        } else {
            out->push_back(static_cast<char>(b));
        }
    }
}

// Escaped dots count as dots: AppendEncoded leaves "%2E" as it is, so it must be recognised here
// or it would survive as an ordinary segment.
bool IsSingleDot(const std::string& s) {
    std::string l = LowerAscii(s);
    return l == "." || l == "%2e";
}
bool IsDoubleDot(const std::string& s) {
    std::string l = LowerAscii(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// "/a/b/" gives "a", "b" and "". The empty last segment stands for the trailing slash, and
// ParsePath's join turns it back into one.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> segs;
    if (path.empty()) return segs;
    size_t start = 1;  // serialized paths start with "/"
    for (;;) {
        size_t slash = path.find('/', start);
        segs.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return segs;
}

// Strips leading/trailing C0 controls and spaces and removes every tab and newline.
std::string Preprocess(const std::string& input) {
    size_t b = 0, e = input.size();
    while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
    std::string s;
    s.reserve(e - b);
    // Tabs and newlines go before any parsing, so a URL broken across lines still yields one
    // scheme and host. Inner spaces stay: the path encodes them and the host check refuses them.
    for (size_t i = b; i < e; ++i)
        if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') s.push_back(input[i]);
    return s;
}

}  // namespace

bool Url::HostIsIp() const {
    return !host.empty() && (host[0] == '[' || IsDigit(host.back()));
}

std::string Url::HostForResolver() const {
    if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
    return host;
}

std::string Url::Target() const { return query.empty() ? path : path + "?" + query; }

std::string Url::Authority() const { return port >= 0 ? host + ":" + std::to_string(port) : host; }

std::string Url::Serialize() const {
    std::string s = scheme + "://";
    if (!username.empty() || !password.empty()) {
        s += username;
        // A password without a user name still gives ":password@".
        if (!password.empty()) s += ":" + password;
        s += "@";
    }
    s += Authority() + path;
    // Tests has_query, not the text, so "/a?" keeps its "?" here while Target() drops it.
    if (has_query) s += "?" + query;
    return s;
}

namespace {

// The scheme (lower case) and the position after its ":"; 0 when the input starts with none.
size_t ParseScheme(const std::string& s, std::string* scheme) {
    const size_t n = s.size();
    if (n == 0 || !IsAlpha(s[0])) return 0;
    size_t k = 1;
    while (k < n && (IsAlpha(s[k]) || IsDigit(s[k]) || s[k] == '+' || s[k] == '-' || s[k] == '.')) ++k;
    // Without the colon the text is a relative reference. "localhost:8080" does have one, so it
    // yields the scheme "localhost", which ParseUrl rejects as unknown.
    if (k >= n || s[k] != ':') return 0;
    *scheme = LowerAscii(s.substr(0, k));
    return k + 1;
}

// "host[:port]" of an authority; the default port of the scheme counts as none.
bool ParseHostPort(const std::string& hostport, const IdnaToAscii& idna, Url* url) {
    // Colons inside brackets belong to an IPv6 literal: in "[::1]:8080" the port separator is the
    // colon at index 5.
    size_t colon = std::string::npos;
    bool brackets = false;
    for (size_t i = 0; i < hostport.size(); ++i) {
        if (hostport[i] == '[') brackets = true;
        else if (hostport[i] == ']') brackets = false;
        else if (hostport[i] == ':' && !brackets) { colon = i; break; }
    }
    std::string host_text = hostport.substr(0, colon);
    if (host_text.empty()) return false;
    if (!ParseHost(host_text, idna, &url->host)) return false;
    if (colon == std::string::npos) return true;
    std::string port_text = hostport.substr(colon + 1);
    long port = 0;
    for (char c : port_text) {
        if (!IsDigit(c)) return false;
        port = port * 10 + (c - '0');
        // Checked after each digit, so a long run of digits cannot overflow the number.
        if (port > 65535) return false;
    }
    // Needs url->scheme to be set already, so ParseUrl copies the base's scheme before it reads an
    // authority. An empty port, as in "host:", also leaves port at -1.
    int dflt = url->scheme == "https" ? 443 : 80;
    if (!port_text.empty() && port != dflt) url->port = static_cast<int>(port);
    return true;
}

// The authority from *p on (leading slashes skipped): user information, host and port. *p
// ends at the start of the path.
bool ParseAuthority(const std::string& s, size_t* p, const IdnaToAscii& idna, Url* url) {
    const size_t n = s.size();
    while (*p < n && IsSlash(s[*p])) ++*p;
    size_t end = *p;
    while (end < n && !IsSlash(s[end]) && s[end] != '?' && s[end] != '#') ++end;
    std::string auth = s.substr(*p, end - *p);
    // The last "@" ends the user information and the first ":" inside it starts the password.
    // "a@b:c:d@host" gives user "a%40b", password "c%3Ad" and host "host".
    size_t at = auth.rfind('@');
    std::string hostport = auth;
    if (at != std::string::npos) {
        std::string userinfo = auth.substr(0, at);
        hostport = auth.substr(at + 1);
        size_t colon = userinfo.find(':');
        AppendEncoded(&url->username, userinfo, 0, colon == std::string::npos ? userinfo.size() : colon, kUserinfo);
        if (colon != std::string::npos) AppendEncoded(&url->password, userinfo, colon + 1, userinfo.size(), kUserinfo);
    }
    if (!ParseHostPort(hostport, idna, url)) return false;
    *p = end;
    if (*p < n && IsSlash(s[*p])) ++*p;  // path start
    return true;
}

void CopyAuthority(const Url& base, Url* url) {
    url->username = base.username;
    url->password = base.password;
    url->host = base.host;
    url->port = base.port;
}

// The path segments from p on, after those already in path (dot segments resolved), then the
// query; the fragment is dropped.
void ParsePath(const std::string& s, size_t p, std::vector<std::string> path, Url* url) {
    const size_t n = s.size();
    for (;;) {
        size_t end = p;
        while (end < n && !IsSlash(s[end]) && s[end] != '?' && s[end] != '#') ++end;
        std::string seg;
        AppendEncoded(&seg, s, p, end, kPath);
        bool more = end < n && IsSlash(s[end]);
        if (IsDoubleDot(seg)) {
            // At the root ".." has nothing to remove and is ignored, so a path cannot climb above
            // "/".
            if (!path.empty()) path.pop_back();
            // A dot segment at the very end names a directory, and the empty segment keeps its
            // trailing slash.
            if (!more) path.emplace_back();
        } else if (IsSingleDot(seg)) {
            if (!more) path.emplace_back();
        } else {
            path.push_back(seg);
        }
        p = end;
        if (!more) break;
        ++p;
    }
    if (p < n && s[p] == '?') {
        size_t qend = s.find('#', p + 1);
        if (qend == std::string::npos) qend = n;
        url->has_query = true;
        // Appends, so url->query must be empty on entry.
        AppendEncoded(&url->query, s, p + 1, qend, kQuerySpecial);
    }
    url->path.clear();
    for (const auto& seg : path) url->path += "/" + seg;
    if (url->path.empty()) url->path = "/";
}

}  // namespace

UrlError ParseUrl(const std::string& input, const Url* base, const IdnaToAscii& idna, Url* out) {
    const std::string s = Preprocess(input);
    const size_t n = s.size();
    Url url;
    size_t p = ParseScheme(s, &url.scheme);
    const bool scheme_found = p > 0;
    if (scheme_found && url.scheme != "http" && url.scheme != "https") {
        // The one field written on failure, so the caller can name the scheme.
        out->scheme = url.scheme;
        return UrlError::UnknownScheme;
    }
    // From here on a missing scheme implies a base, which is what lets the relative branches
    // dereference base unchecked.
    if (!scheme_found && !base) return UrlError::Invalid;

    const bool two_slashes = p + 1 < n && s[p] == '/' && s[p + 1] == '/';
    // A scheme equal to the base's and not followed by "//" is still relative: "https:foo" against
    // an https base is the path "foo", but against an http base it is the host "foo".
    const bool relative = !scheme_found || (base && base->scheme == url.scheme && !two_slashes);
    std::vector<std::string> path;
    if (!relative) {
        if (!ParseAuthority(s, &p, idna, &url)) return UrlError::Invalid;
    } else if (p < n && IsSlash(s[p])) {
        url.scheme = base->scheme;
        ++p;
        if (p < n && IsSlash(s[p])) {
            ++p;  // "//": a new authority follows
            if (!ParseAuthority(s, &p, idna, &url)) return UrlError::Invalid;
        } else {
            CopyAuthority(*base, &url);  // an absolute path on the base's host
        }
    } else {
        // Relative to the base's path: nothing (or only a fragment), a new query, or a path.
        url.scheme = base->scheme;
        CopyAuthority(*base, &url);
        const char c = p < n ? s[p] : '\0';
        // The base's path is already serialized, so it is copied without another pass through
        // ParsePath. Only a "?" replaces the query; an empty or fragment-only reference keeps it.
        if (p >= n || c == '#' || c == '?') {
            url.path = base->path;
            url.query = base->query;
            url.has_query = base->has_query;
            if (c == '?') {
                url.query.clear();
                url.has_query = true;
                size_t end = s.find('#', p + 1);
                if (end == std::string::npos) end = n;
                AppendEncoded(&url.query, s, p + 1, end, kQuerySpecial);
            }
            *out = url;
            return UrlError::None;
        }
        path = SplitPath(base->path);
        // Drops what follows the base's last slash: "c" against "/a/b" or "/a/" gives "/a/c" both
        // times.
        if (!path.empty()) path.pop_back();
    }
    ParsePath(s, p, std::move(path), &url);
    *out = url;
    return UrlError::None;
}

}  // namespace zknet
