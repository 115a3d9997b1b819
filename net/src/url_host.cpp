// Host parsing of the URL Standard for special schemes: IPv6 literals, IPv4 in all its number
// forms, and domains (through the injected IDNA step, then our own code point checks).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "url.h"
#include "zkbase/text.h"

namespace zknet {
namespace {

// Applied after percent-decoding, so refusing "%" also stops double escapes: "%2541" decodes to
// "%41" and fails. Bytes from 0x80 up are left to the caller's own test.
bool ForbiddenDomainCodePoint(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
        case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// One IPv4 part: decimal, 0x hex or 0-prefixed octal. Values saturate above 2^32.
bool ParseIpv4Number(std::string s, uint64_t* out) {
    // Refuses the gap in "1..2". Otherwise "0x7f" is 127, "010" is 8, "08" fails because 8 is no
    // octal digit, and a bare "0x" is 0.
    if (s.empty()) return false;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s = s.substr(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s = s.substr(1);
    }
    uint64_t v = 0;
    for (char c : s) {
        int d = zk::HexDigitValue(c);
        if (d < 0 || d >= radix) return false;
        v = v * radix + d;
        // Once too large, the value is pinned at 2^32, so further digits cannot wrap it back into
        // range, yet they are still checked.
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;
    }
    *out = v;
    return true;
}

// Returns at least one part even for an empty string, so callers may use back() at once.
std::vector<std::string> SplitDots(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Decides between address and domain; one trailing dot is ignored. It accepts digits that
// ParseIpv4Number refuses, so "foo.09" goes to ParseIpv4 and fails there instead of passing as a
// domain.
bool EndsInNumber(const std::string& s) {
    auto parts = SplitDots(s);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string& last = parts.back();
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
    uint64_t ignored;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           ParseIpv4Number(last, &ignored);
}

bool ParseIpv4(const std::string& s, std::string* out) {
    auto parts = SplitDots(s);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // Besides refusing five parts, this keeps the shift counts below from going negative.
    if (parts.size() > 4) return false;
    std::vector<uint64_t> nums;
    for (const auto& part : parts) {
        uint64_t v;
        if (!ParseIpv4Number(part, &v)) return false;
        nums.push_back(v);
    }
    for (size_t i = 0; i + 1 < nums.size(); ++i)
        if (nums[i] > 255) return false;
    if (nums.back() >= (1ull << (8 * (5 - nums.size())))) return false;
    uint64_t ip = nums.back();
    for (size_t i = 0; i + 1 < nums.size(); ++i) ip += nums[i] << (8 * (3 - i));
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(ip >> 24), unsigned((ip >> 16) & 255),
                  unsigned((ip >> 8) & 255), unsigned(ip & 255));
    *out = buf;
    return true;
}

// Takes the text without brackets. piece is the next slot to fill, and compress the slot just
// after "::", or -1 if there was none.
bool ParseIpv6(const std::string& in, std::string* out) {
    uint16_t a[8] = {};
    int piece = 0, compress = -1;
    size_t p = 0;
    const size_t n = in.size();
    // Reading past the end gives '\0', which matches no digit or separator, so looking ahead needs
    // no bounds check.
    auto at = [&](size_t i) -> char { return i < n ? in[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        // "::" uses up one slot, so it stands for at least one zero piece.
        compress = ++piece;
    }
    while (p < n) {
        if (piece == 8) return false;
        if (at(p) == ':') {
            if (compress != -1) return false;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && p < n && zk::HexDigitValue(at(p)) >= 0) {
            value = value * 16 + zk::HexDigitValue(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return false;
            // The digits were read as hex but belong to a dotted IPv4 tail, so step back and read
            // them again as decimal. The tail fills two pieces, hence the limit of 6.
            p -= length;
            if (piece > 6) return false;
            int seen = 0;
            while (p < n) {
                int v4 = -1;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4) ++p;
                    else return false;
                }
                if (!(at(p) >= '0' && at(p) <= '9')) return false;
                while (at(p) >= '0' && at(p) <= '9') {
                    int d = at(p) - '0';
                    if (v4 == -1) v4 = d;
                    else if (v4 == 0) return false;
                    else v4 = v4 * 10 + d;
                    if (v4 > 255) return false;
                    ++p;
                }
                // Two decimal bytes share a piece: 192.168 becomes 192 * 0x100 + 168 = 0xC0A8.
                a[piece] = static_cast<uint16_t>(a[piece] * 0x100 + v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return false;
            break;
        } else if (at(p) == ':') {
            ++p;
            // A single colon at the end, as in "1:", promises a piece that never comes.
            if (p >= n) return false;
        } else if (p < n) {
            return false;
        }
        a[piece++] = static_cast<uint16_t>(value);
    }
    if (compress != -1) {
        // Moves the pieces after "::" to the end, last one first, and the zeros swap into the gap.
        // "1::2:3" has piece 4 and compress 2, so slots 3 and 2 move to 7 and 6, giving
        // 1:0:0:0:0:0:2:3.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(a[piece], a[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return false;
    }
    // Serialize: the first longest run of two or more zero pieces becomes "::".
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best_len) { best = i; best_len = j - i; }
        i = j;
    }
    std::string s = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        if (i == best) {
            // Past the first piece, the piece before has already written one ":", so a second
            // completes the "::".
            s += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", a[i]);
        s += buf;
        if (i != 7) s += ":";
    }
    *out = s + "]";
    return true;
}

}  // namespace

bool ParseHost(const std::string& input, const IdnaToAscii& idna, std::string* out) {
    if (!input.empty() && input[0] == '[') {
        if (input.size() < 2 || input.back() != ']') return false;
        return ParseIpv6(input.substr(1, input.size() - 2), out);
    }
    const std::string domain = zk::SanitizeUtf8(zk::PercentDecode(input));
    bool ascii_only = true;
    for (char c : domain) ascii_only = ascii_only && static_cast<unsigned char>(c) < 0x80;
    std::string ascii;
    if (ascii_only) {
        ascii = domain;
    } else {
        if (domain.find("\xEF\xBF\xBD") != std::string::npos) return false;  // undecodable bytes
        // Without an IDNA step a non-ASCII host fails; it is not passed on raw.
        if (!idna || !idna(domain, &ascii)) return false;
    }
    // Runs on the IDNA result too, so a converted name gets the same checks and lower-casing as a
    // plain one.
    for (auto& c : ascii) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || ForbiddenDomainCodePoint(b)) return false;
        c = zk::AsciiLower(c);
    }
    if (ascii.empty()) return false;
    if (EndsInNumber(ascii)) return ParseIpv4(ascii, out);
    *out = ascii;
    return true;
}

}  // namespace zknet
