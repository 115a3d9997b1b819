/*
 * Converts text between UTF-8 and wide strings, and holds small byte-text helpers: hex, percent
 * decoding and comparison without ASCII case. Two decoders step over the input one character at a
 * time and return whether it was well formed, its code point and its length; the conversion loops
 * differ in what they do with a bad step. The strict ones give up with nullopt, the lossy ones put
 * U+FFFD and go on. The loops end because a step's length is at least one, even for a bad one.
 */
#include "zkbase/text.h"

#include <cstdint>

namespace zk {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

void PutWide(std::wstring& out, char32_t cp) {
    if (cp >= 0x10000 && sizeof(wchar_t) == 2) {
        // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
        // give DE00.
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 | (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 | (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// One step over wide text: the code point and the units it takes, or not ok for an unpaired
// surrogate (one unit).
struct WideStep {
    bool ok;
    char32_t cp;
    std::size_t length;
};

// Requires i < text.size(), as the unit there is read unchecked.
WideStep DecodeWideAt(std::wstring_view text, std::size_t i) {
    const auto unit = static_cast<char32_t>(text[i]);
    if (sizeof(wchar_t) == 2) {
        // The length test comes before the read of the second half, so a high surrogate at the end
        // of the text falls through and is reported as unpaired.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const auto low = static_cast<char32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) return {true, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2};
        }
        return {!IsSurrogate(unit), unit, 1};
    }
    // With a four-byte wchar_t a unit is the whole code point, so only its range needs checking.
    return {!IsSurrogate(unit) && unit <= 0x10FFFF, unit, 1};
}

}  // namespace

// Does not check cp: the caller passes a code point that is no surrogate and at most U+10FFFF, as
// the decoders here give. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Requires i < text.size(). On a bad sequence the length covers the bytes that fitted but not the
// one that broke it, so that one is decoded afresh: E2 82 41 gives a bad step of 2, then "A".
Utf8Step DecodeUtf8At(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return {true, lead, 1};
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {false, 0, 1};  // a continuation byte, C0, C1 or F5..FF where a character starts
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        // Text that ends inside a character: the bytes left make one bad step.
        if (j >= text.size()) return {false, 0, j - i};
        const auto b = static_cast<unsigned char>(text[j]);
        // Only the second byte has the narrowed range. E0 80 fails here at once, since 80 is below
        // A0, with length 1.
        if (b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF)) return {false, 0, j - i};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {true, cp, need + 1};
}

std::optional<std::string> Utf8FromWide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size();) {
        const WideStep s = DecodeWideAt(wide, i);
        // One unpaired surrogate refuses the whole text; nothing converted so far is returned.
        if (!s.ok) return std::nullopt;
        AppendUtf8(out, s.cp);
        i += s.length;
    }
    return out;
}

std::optional<std::wstring> WideFromUtf8(std::string_view utf8) {
    std::wstring out;
    // Enough for the whole result: a character never takes more wide units than UTF-8 bytes (four
    // bytes make at most two units).
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Step s = DecodeUtf8At(utf8, i);
        if (!s.ok) return std::nullopt;
        PutWide(out, s.cp);
        i += s.length;
    }
    return out;
}

std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step s = DecodeUtf8At(bytes, i);
        // Well-formed characters are copied byte for byte, so valid input comes back unchanged.
        // The result can outgrow the reservation, because one bad byte becomes the three bytes of
        // U+FFFD.
        if (s.ok) out.append(bytes.substr(i, s.length));
        else AppendUtf8(out, kReplacement);
        i += s.length;
    }
    return out;
}

std::wstring WideFromUtf8Lossy(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step s = DecodeUtf8At(bytes, i);
        PutWide(out, s.ok ? s.cp : kReplacement);
        i += s.length;
    }
    return out;
}

std::string Utf8FromWideLossy(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size();) {
        const WideStep s = DecodeWideAt(wide, i);
        AppendUtf8(out, s.ok ? s.cp : kReplacement);
        i += s.length;
    }
    return out;
}

// Two digits a byte, high half first: 0xA7 gives "a7". With size 0 the data pointer is not read.
std::string LowerHex(const void* data, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pass, so decoded text is not decoded again: "%2541" gives "%41". A "%" without two hex
// digits after it stays as it is, and so does "+".
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 must be a valid index: "%41" passes with 2 < 3, while "%4" is copied literally.
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) noexcept {
    // Also what makes indexing b by a's length valid below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool StartsWithAsciiNoCase(std::string_view text, std::string_view prefix) noexcept {
    // The size test comes first, so that substr yields as many characters as the prefix has. An
    // empty prefix matches any text.
    return text.size() >= prefix.size() && EqualsAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace zk
