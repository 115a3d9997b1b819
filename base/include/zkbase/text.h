#pragma once
// Text helpers that need no Windows API (they also build natively for the fuzzers): UTF-8 and
// wide conversions, hex and percent decoding, ASCII case-insensitive comparison. The code page
// conversions and the file-name comparison are in windows_text.h.
//
// "Wide" is UTF-16 where wchar_t has 16 bits (Windows) and UTF-32 where it has 32 (Linux).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// Strict conversions: no value for ill-formed input. On the wide side that is an unpaired
// surrogate (characters beyond U+FFFF travel as pairs); on the UTF-8 side a continuation byte
// where a character should start, a missing continuation byte, a sequence cut off by the end,
// an overlong form, an encoded surrogate or a value above U+10FFFF.
std::optional<std::string> Utf8FromWide(std::wstring_view wide);
std::optional<std::wstring> WideFromUtf8(std::string_view utf8);

// Lossy conversions: each maximal ill-formed part (Unicode's recommended practice) becomes one
// U+FFFD, the rest is kept.
std::string SanitizeUtf8(std::string_view bytes);  // bytes in, well-formed UTF-8 out
std::wstring WideFromUtf8Lossy(std::string_view bytes);
std::string Utf8FromWideLossy(std::wstring_view wide);

// One step of UTF-8 decoding at text[i] (i inside text): the code point and the bytes it takes,
// or, for an ill-formed sequence, not ok and the length of its maximal ill-formed part (at
// least 1).
struct Utf8Step {
    bool ok;
    char32_t cp;
    std::size_t length;
};
Utf8Step DecodeUtf8At(std::string_view text, std::size_t i);
// cp (a code point, not a surrogate) appended as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// 0..15 for a hex digit (either case), -1 for any other character.
int HexDigitValue(char c) noexcept;
// The bytes as lowercase hex digits, two per byte (how digests are written).
std::string LowerHex(const void* data, size_t size);
// Replaces each "%XY" (X and Y hex digits) by the byte XY; a "%" not followed by two hex
// digits stays as it is.
std::string PercentDecode(std::string_view text);

// Only A-Z and a-z are folded: for protocol tokens, header names and markup names, whose case
// rules are ASCII. File names compare with EqualsFileNameNoCase (windows_text.h).
constexpr char AsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr wchar_t AsciiLower(wchar_t c) noexcept {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) noexcept;
bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) noexcept;
bool StartsWithAsciiNoCase(std::string_view text, std::string_view prefix) noexcept;

}  // namespace zk
