// Secrets never reach the log: URL passwords and Authorization header values become "***".
#include <cstring>

#include "log.h"
#include "zkbase/text.h"

namespace zknet::log {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool StartsWithNoCase(const std::string& s, size_t pos, std::string_view word) {
    return pos <= s.size() && zk::StartsWithAsciiNoCase(std::string_view(s).substr(pos), word);
}

// "scheme://user:password@host" -> "scheme://user:***@host", for every URL in the text.
void MaskUrlPasswords(std::string& s) {
    size_t pos = 0;
    while ((pos = s.find("://", pos)) != std::string::npos) {
        size_t begin = pos + 3;
        size_t end = begin;
        while (end < s.size() && !std::strchr("/\\?#", s[end]) && !IsSpace(s[end]) &&
               !IsLineEnd(s[end]) && s[end] != '"' && s[end] != '\'')
            ++end;
        if (end > begin) {
            size_t at = s.rfind('@', end - 1);
            size_t colon = s.find(':', begin);
            if (at != std::string::npos && at >= begin && colon < at) {
                size_t old = at - colon - 1;
                s.replace(colon + 1, old, "***");
                end = end - old + 3;
            }
        }
        pos = end;
    }
}

// Replaces the value from `from` to the end of its line by "***". A head logged on one line has
// its line breaks escaped as "\r\n", so a backslash ends the value too (credentials hold none).
size_t MaskValueAt(std::string& s, size_t from) {
    while (from < s.size() && IsSpace(s[from])) ++from;
    size_t end = from;
    while (end < s.size() && !IsLineEnd(s[end]) && s[end] != '\\') ++end;
    s.replace(from, end - from, "***");
    return from + 3;
}

bool EndsWithAt(const std::string& s, size_t pos, const char* word) {
    size_t n = std::strlen(word);
    return pos >= n && s.compare(pos - n, n, word) == 0;
}

// Where a header name may start: the text's start, a new line, an escaped line break, or the
// "key:" of the request-header record.
bool AtHeaderStart(const std::string& s, size_t pos) {
    return pos == 0 || s[pos - 1] == '\n' || EndsWithAt(s, pos, "\\r\\n") || EndsWithAt(s, pos, "key:");
}

// Credential header values: "Authorization: v" (also Proxy-Authorization) at the start of a
// header line, and the request-header record "key:Authorization, value:v". Other mentions of
// the word, such as a query parameter "?authorization=abc&x=1", stay as they are.
void MaskCredentialHeaders(std::string& s) {
    size_t pos = 0;
    while (pos < s.size()) {
        size_t name_len = StartsWithNoCase(s, pos, "proxy-authorization") ? 19
                          : StartsWithNoCase(s, pos, "authorization")     ? 13
                                                                          : 0;
        if (name_len == 0 || !AtHeaderStart(s, pos)) {
            ++pos;
            continue;
        }
        size_t p = pos + name_len;
        while (p < s.size() && IsSpace(s[p])) ++p;
        if (p < s.size() && s[p] == ':') {
            pos = MaskValueAt(s, p + 1);
        } else if (StartsWithNoCase(s, p, ", value:")) {
            pos = MaskValueAt(s, p + 8);
        } else {
            pos = p;
        }
    }
}

}  // namespace

std::string MaskSecrets(std::string text) {
    MaskUrlPasswords(text);
    MaskCredentialHeaders(text);
    return text;
}

bool IsCredentialHeader(const std::string& name) {
    return zk::EqualsAsciiNoCase(name, "authorization") || zk::EqualsAsciiNoCase(name, "proxy-authorization");
}

}  // namespace zknet::log
