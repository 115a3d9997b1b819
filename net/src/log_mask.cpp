// Secrets never reach the log: URL passwords and Authorization header values become "***".
#include <cstring>

#include "log.h"

namespace zknet::log {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const std::string& s, size_t pos, const char* word) {
    size_t n = std::strlen(word);
    if (pos + n > s.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(s[pos + i]) != word[i]) return false;
    return true;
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

// Replaces [from, end of value) by "***": the value ends at a closing quote when it was
// opened with one, else at the end of the line or at a backslash (a head logged with its line
// breaks escaped as "\r\n"; credentials hold no backslash).
size_t MaskValueAt(std::string& s, size_t from) {
    while (from < s.size() && IsSpace(s[from])) ++from;
    char quote = 0;
    if (from < s.size() && (s[from] == '"' || s[from] == '\'')) quote = s[from++];
    size_t end = from;
    while (end < s.size() && !IsLineEnd(s[end]) &&
           !(quote ? s[end] == quote : s[end] == '\\'))
        ++end;
    s.replace(from, end - from, "***");
    return from + 3;
}

// The value after a header name "authorization" (also inside "proxy-authorization"), in the
// forms "Authorization: v", "authorization=v", "\"authorization\": \"v\"" and the request-head
// record "key:Authorization, value:v". A mere mention of the word is left alone.
void MaskAuthorization(std::string& s) {
    static const char kWord[] = "authorization";
    const size_t n = sizeof kWord - 1;
    size_t pos = 0;
    while (pos + n <= s.size()) {
        if (!StartsWithNoCase(s, pos, kWord)) {
            ++pos;
            continue;
        }
        size_t p = pos + n;
        if (p < s.size() && (s[p] == '"' || s[p] == '\'')) ++p;
        while (p < s.size() && IsSpace(s[p])) ++p;
        if (p < s.size() && (s[p] == ':' || s[p] == '=')) {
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
    MaskAuthorization(text);
    return text;
}

}  // namespace zknet::log
