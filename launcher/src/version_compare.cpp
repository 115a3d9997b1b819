#include "version_compare.h"

namespace {

bool IsScanSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// One "%d": white space, an optional sign, at least one decimal digit.
bool ScanInt(const std::wstring& s, size_t& pos, int32_t& out) {
    size_t i = pos;
    while (i < s.size() && IsScanSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    const size_t first = i;
    int64_t value = 0;
    while (i < s.size() && s[i] >= L'0' && s[i] <= L'9') {
        // Once past 2^31 the value stops growing, so it cannot overflow 64 bits, while the
        // remaining digits are still consumed.
        if (value <= INT64_C(0x80000000)) value = value * 10 + (s[i] - L'0');
        ++i;
    }
    // pos is moved only on success.
    if (i == first) return false;
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    out = static_cast<int32_t>(value);
    pos = i;
    return true;
}

}  // namespace

int ParseVersion(const std::wstring& text, int32_t (&parts)[4]) {
    for (auto& p : parts) p = 0;
    size_t pos = 0;
    int count = 0;
    while (count < 4) {
        if (count > 0) {
            if (pos >= text.size() || text[pos] != L'.') break;
            ++pos;
        }
        if (!ScanInt(text, pos, parts[count])) break;
        ++count;
    }
    return count;
}

bool NeedsUpdate(const std::wstring& installed, const std::wstring& latest) {
    if (installed.empty() || latest.empty()) return true;
    int32_t have[4];
    int32_t want[4];
    ParseVersion(installed, have);
    ParseVersion(latest, want);
    for (int i = 0; i < 4; ++i) {
        // The first difference decides, by number and not by text: 1.9 is older than 1.10.
        if (have[i] != want[i]) return have[i] < want[i];
    }
    return false;
}
