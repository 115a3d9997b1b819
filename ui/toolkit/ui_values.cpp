/*
 * Turns attribute text into numbers, rectangles, colours, flags, image descriptions and name/value
 * pairs. The parsers scan left to right with an index and report no errors: bad text yields zeros
 * or ends the scan, and what was read before it is kept. ParseRect rests on ParseIntList and that
 * on ReadInt, so the clamp in ReadInt also bounds list items and the source rectangle of an image.
 */
#include "ui_values.h"

#include <cwchar>

namespace zkui {
namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Pixel values beyond any screen are clamped: the layout saturates on its own, but the drawing
// code works with plain int widths and heights of the rectangles it gets.
constexpr long long kIntLimit = 1000000;

// Reads one integer at text[i], clamped to +-kIntLimit.
int ReadInt(const std::wstring& text, std::size_t& i) {
    while (i < text.size() && text[i] == L' ') ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) neg = text[i++] == L'-';
    long long v = 0;
    // Clamping after each digit keeps v below 10,000,010, so a digit run of any length cannot
    // overflow, and the whole run is still consumed.
    while (i < text.size() && IsDigit(text[i])) {
        v = v * 10 + (text[i] - L'0');
        if (v > kIntLimit) v = kIntLimit;
        ++i;
    }
    return static_cast<int>(neg ? -v : v);
}

}  // namespace

int ParseInt(const std::wstring& text) {
    std::size_t i = 0;
    return ReadInt(text, i);
}

// The result has exactly max_count items, so callers may index it unchecked. Text after a number
// is skipped up to the next comma: "3, x,7" with max_count 4 gives 3, 0, 7, 0.
std::vector<int> ParseIntList(const std::wstring& text, std::size_t max_count) {
    std::vector<int> out(max_count, 0);
    std::size_t i = 0;
    for (std::size_t k = 0; k < max_count && i < text.size(); ++k) {
        out[k] = ReadInt(text, i);
        while (i < text.size() && text[i] != L',') ++i;
        if (i >= text.size()) break;
        ++i;  // ','
    }
    return out;
}

// The four numbers are edges, not a position and size: "10,0,38,28" is 28 wide.
UiRect ParseRect(const std::wstring& text) {
    std::vector<int> v = ParseIntList(text, 4);
    return MakeRect(v[0], v[1], v[2], v[3]);
}

std::uint32_t ParseColor(const std::wstring& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'#')) ++i;
    std::uint32_t v = 0;
    // Eight hex digits fill the 32 bits and later ones are ignored. Shorter text fills from the
    // low end, so "#102030" gives 0x00102030 with a zero alpha byte.
    for (int n = 0; i < text.size() && n < 8; ++i, ++n) {
        wchar_t c = text[i];
        unsigned d;
        if (c >= L'0' && c <= L'9') d = c - L'0';
        else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
        else break;
        v = (v << 4) | d;
    }
    return v;
}

bool ParseBool(const std::wstring& text) { return text == L"true"; }

ImageDesc ParseImageDesc(const std::wstring& text) {
    ImageDesc desc;
    // Only text with both an equals sign and a single quote is read as pairs; otherwise the whole
    // string is the path.
    if (text.find(L'=') == std::wstring::npos || text.find(L'\'') == std::wstring::npos) {
        desc.file = text;
        return desc;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == L' ') ++i;
        std::size_t eq = text.find(L'=', i);
        if (eq == std::wstring::npos) break;
        std::wstring key = text.substr(i, eq - i);
        while (!key.empty() && key.back() == L' ') key.pop_back();
        i = eq + 1;
        while (i < text.size() && text[i] == L' ') ++i;
        if (i >= text.size() || text[i] != L'\'') break;
        std::size_t close = text.find(L'\'', i + 1);
        if (close == std::wstring::npos) break;
        std::wstring value = text.substr(i + 1, close - i - 1);
        i = close + 1;
        if (key == L"file") {
            desc.file = value;
        } else if (key == L"source") {
            desc.source = ParseRect(value);
            // Tells an explicit rectangle, even "0,0,0,0", from an absent one.
            desc.has_source = true;
        }
        // Other keys ("dest", "corner", "fade", ...) are not used by this skin.
    }
    return desc;
}

std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(const std::wstring& text) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == L' ') ++i;
        std::size_t eq = text.find(L'=', i);
        if (eq == std::wstring::npos) break;
        std::wstring name = text.substr(i, eq - i);
        i = eq + 1;
        if (i >= text.size() || text[i] != L'"') break;
        std::size_t close = text.find(L'"', i + 1);
        if (close == std::wstring::npos) break;
        // Continuing after the closing quote lets a value hold its own equals signs and
        // single-quoted parts, such as an image string. Repeated names are kept in text order.
        out.emplace_back(name, text.substr(i + 1, close - i - 1));
        i = close + 1;
    }
    return out;
}

bool ContainsText(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

}  // namespace zkui
