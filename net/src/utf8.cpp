/*
 * Repairs byte strings into valid UTF-8 and decodes such text one code point at a time; the repair
 * has to come first, since the decoder takes lead and continuation bytes on trust.
 */
#include "utf8.h"

namespace zknet {

std::string SanitizeUtf8(const char* data, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t need = 0;
        // Some leads narrow the range of the byte after them: E0 80 would start an overlong form,
        // so E0 needs A0 or more.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        size_t j = i + 1;
        bool ok = need > 0;
        for (size_t k = 0; ok && k < need; ++k, ++j) {
            if (j >= size) { ok = false; break; }
            unsigned char b = p[j];
            unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
            if (b < l || b > h) { ok = false; break; }
        }
        if (ok) {
            out.append(data + i, need + 1);
            i += need + 1;
        } else {
            out.append("\xEF\xBF\xBD");
            // j rests on the byte that failed, which is then read afresh as a possible lead: E2 82
            // 41 gives one U+FFFD and then "A".
            i = (j > i + 1) ? j : i + 1;  // skip the maximal subpart
        }
    }
    return out;
}

char32_t NextCodePoint(const std::string& s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    // Keeps the payload bits of the lead: E2 has extra 2, so the mask is 0F and 2 remains.
    char32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

}  // namespace zknet
