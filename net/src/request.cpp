/*
 * Turns a header list and a URL into the bytes of a GET request head, and a head into a masked
 * one-line copy for the log. BuildRequestHead copies names and values unchecked, so the list has
 * to pass ValidateHeaders first, which refuses the CR and LF that would start a new line. Defaults
 * are added only where HasHeader finds no header of that name.
 */
#include "request.h"

#include "zkbase/text.h"

namespace zknet {

const char kUserAgent[] = "zk_net/1.0";

bool IsTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
        case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

void SetHeader(HeaderList* headers, std::string name, std::string value) {
    bool keep_earlier = name.size() >= 2 && (name[0] == 'x' || name[0] == 'X') && name[1] == '-';
    if (!keep_earlier) {
        // The match is byte-exact, unlike HasHeader: setting "Accept" leaves an earlier "accept"
        // in place. erase returns the next element, which keeps the iterator valid.
        for (auto it = headers->begin(); it != headers->end();)
            it = it->name == name ? headers->erase(it) : it + 1;
    }
    headers->push_back(Header{std::move(name), std::move(value)});
}

bool HasHeader(const HeaderList& headers, const std::string& name) {
    for (const auto& h : headers)
        if (zk::EqualsAsciiNoCase(h.name, name)) return true;
    return false;
}

bool ValidateHeaders(const HeaderList& headers, std::string* bad) {
    for (const auto& h : headers) {
        bool ok = !h.name.empty();
        for (unsigned char c : h.name) ok = ok && IsTokenChar(c);
        // An empty value passes, an empty name does not. Bytes above 0x7F are refused along with
        // control characters other than tab.
        for (unsigned char c : h.value) ok = ok && (c == '\t' || (c >= 0x20 && c <= 0x7E));
        if (!ok) {
            *bad = h.name;
            return false;
        }
    }
    return true;
}

std::string Base64(const std::string& data) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap for data shorter than two bytes. Three
    // bytes become four characters of six bits each: "Man" is 0x4D616E and gives "TWFu".
    for (; i + 2 < data.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                     static_cast<unsigned char>(data[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left; the missing ones count as zero bits and padding fills the group:
    // "M" gives "TQ==", "Ma" gives "TWE=".
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string BuildRequestHead(const Url& url, const HeaderList& headers) {
    std::string head = "GET " + url.Target() + " HTTP/1.1\r\n";
    auto line = [&head](const std::string& name, const std::string& value) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    };
    if (!HasHeader(headers, "host")) line("Host", url.Authority());
    if (!HasHeader(headers, "user-agent")) line("User-Agent", kUserAgent);
    if (!HasHeader(headers, "accept")) line("Accept", "*/*");
    for (const auto& h : headers) line(h.name, h.value);
    // No gzip is offered with a range, since the offsets would then count bytes of the compressed
    // form.
    if (!HasHeader(headers, "accept-encoding") && !HasHeader(headers, "range")) line("accept-encoding", "gzip");
    if ((!url.username.empty() || !url.password.empty()) && !HasHeader(headers, "authorization"))
        line("Authorization",
             "Basic " + Base64(zk::PercentDecode(url.username) + ":" + zk::PercentDecode(url.password)));
    head += "\r\n";
    return head;
}

std::string MaskHeadForLog(const std::string& head) {
    std::string out;
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(start, end - start);
        size_t colon = line.find(':');
        // A view into `line`: it must not be used once `line` is reassigned below. Without a colon
        // it spans the whole line, and the npos test keeps that line unmasked.
        const std::string_view name = std::string_view(line).substr(0, colon);
        if (colon != std::string::npos &&
            (zk::EqualsAsciiNoCase(name, "authorization") || zk::EqualsAsciiNoCase(name, "proxy-authorization")))
            line = line.substr(0, colon) + ": ***";
        // Writes the line break as visible backslash text, so the whole head stays on one log
        // line.
        if (!out.empty()) out += "\\r\\n";
        out += line;
        start = end + 2;
    }
    return out;
}

}  // namespace zknet
