// The ANSI code page side of the conversions (needs the Windows API).
#include "text_convert.h"

#include <windows.h>

#include <vector>

std::string AnsiToUtf8(const char* ansi) {
    if (!ansi) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (n <= 0) return {};
    std::vector<wchar_t> wide(static_cast<size_t>(n) + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return {};
    std::vector<char> utf8(static_cast<size_t>(m) + 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, utf8.data(), m, nullptr, nullptr);
    return std::string(utf8.data());
}

std::wstring AnsiToWide(const std::string& ansi) {
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::vector<wchar_t> wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), n);
    return std::wstring(wide.data());
}

std::string WideToAnsi(const std::wstring& wide) {
    // As many bytes as characters: a text that needs more (a double-byte character) fails.
    const int n = static_cast<int>(wide.size());
    if (n <= 0 || wide.size() > 0x7fffffff) return {};
    std::string out(static_cast<size_t>(n), ' ');
    const int written =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), n, &out[0], n, nullptr, nullptr);
    if (written <= 0) return {};
    // A surrogate pair can come out as one default character: no blank padding behind it.
    out.resize(static_cast<size_t>(written));
    return out;
}
