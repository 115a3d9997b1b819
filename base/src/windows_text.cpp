/*
 * Converts between wide text and a Windows code page, and compares file names without regard to
 * case, using the system's own tables. Both conversions call the API twice, first for the length
 * and then to fill a buffer of that length.
 */
#include "zkbase/windows_text.h"

#include <climits>

namespace zk {

std::wstring WideFromCodePage(UINT cp, std::string_view bytes) {
    // An empty result stands for empty input, input too long for the API's int length, and failure
    // alike.
    if (bytes.empty() || bytes.size() > INT_MAX) return std::wstring();
    const int in = static_cast<int>(bytes.size());
    const int n = ::MultiByteToWideChar(cp, 0, bytes.data(), in, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    const int written = ::MultiByteToWideChar(cp, 0, bytes.data(), in, &out[0], n);
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

std::optional<std::string> CodePageFromWide(UINT cp, std::wstring_view wide) {
    // Answered here because the API treats a length of 0 as an error; nullopt is kept for real
    // failures.
    if (wide.empty()) return std::string();
    if (wide.size() > INT_MAX) return std::nullopt;
    const int in = static_cast<int>(wide.size());
    // With no flags, a character the code page lacks becomes a substitute instead of failing the
    // call.
    const int n = ::WideCharToMultiByte(cp, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    const int written = ::WideCharToMultiByte(cp, 0, wide.data(), in, &out[0], n, nullptr, nullptr);
    if (written <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::wstring FileNameKey(std::wstring_view name) {
    std::wstring key(name);
    if (key.empty() || key.size() > INT_MAX) return key;
    std::wstring upper(key.size(), L'\0');
    const int n = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, key.data(), static_cast<int>(key.size()), &upper[0],
                                 static_cast<int>(upper.size()));
    // Any other count means the mapping failed, and key, still unchanged, is uppercased in place
    // instead.
    if (n == static_cast<int>(key.size())) return upper;
    ::CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

bool EqualsFileNameNoCase(std::wstring_view a, std::wstring_view b) noexcept {
    // Keys are as long as their names, so names of different length cannot match.
    if (a.size() != b.size()) return false;
    try {
        return FileNameKey(a) == FileNameKey(b);
    } catch (...) {
        return false;  // out of memory: not known to be the same
    }
}

}  // namespace zk
