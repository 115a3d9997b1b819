/*
 * Reads the header text a resumed download depends on. ParseContentRange walks the value from left
 * to right through Digits and Expect, which share one position and advance it only on success, so
 * the first mismatch ends the parse. The two validator checks stand apart from it and keep no
 * state.
 */
#include "range.h"

namespace zknet {
namespace {

bool Digits(const std::string& s, size_t* pos, uint64_t* value) {
    size_t i = *pos;
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        unsigned d = static_cast<unsigned>(s[i] - '0');
        // Tested before multiplying so v cannot wrap: 18446744073709551615 passes, but with a
        // final 6 the limit drops to 1844674407370955160 and the number is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    if (i == *pos) return false;
    *pos = i;
    *value = v;
    return true;
}

bool Expect(const std::string& s, size_t* pos, char c) {
    if (*pos >= s.size() || s[*pos] != c) return false;
    ++*pos;
    return true;
}

}  // namespace

bool ParseContentRange(const std::string& v, ContentRange* out) {
    static const char kUnit[] = "bytes";
    size_t pos = 0;
    for (; kUnit[pos]; ++pos) {
        if (pos >= v.size()) return false;
        char c = v[pos];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kUnit[pos]) return false;
    }
    if (!Expect(v, &pos, ' ')) return false;
    ContentRange r;
    if (pos < v.size() && v[pos] == '*') {
        ++pos;
        if (!Expect(v, &pos, '/') || !Digits(v, &pos, &r.length)) return false;
        r.length_known = true;
    } else {
        if (!Digits(v, &pos, &r.first) || !Expect(v, &pos, '-') || !Digits(v, &pos, &r.last) ||
            !Expect(v, &pos, '/'))
            return false;
        r.satisfied = true;
        if (pos < v.size() && v[pos] == '*') {
            ++pos;
        } else {
            if (!Digits(v, &pos, &r.length)) return false;
            r.length_known = true;
        }
        // last is inclusive, so 0-99/100 passes and 0-100/100 fails.
        if (r.first > r.last || (r.length_known && r.last >= r.length)) return false;
    }
    // Trailing text refuses the value; *out is still untouched at this point.
    if (pos != v.size()) return false;
    *out = r;
    return true;
}

bool IsValidatorText(const char* v) {
    for (; *v; ++v) {
        auto c = static_cast<unsigned char>(*v);
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

bool IsStrongEtag(const std::string& v) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    // A bare pair of quotes skips this loop and counts as a valid, empty tag.
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        if (c < 0x21 || c == '"' || c > 0x7E) return false;
    }
    return true;
}

}  // namespace zknet
