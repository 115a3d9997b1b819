/*
 * Converts UTF-8 to UTF-16 in two calls, one to measure and one to fill; empty input or a failed
 * measurement gives an empty string.
 */
#include "wide.h"

#include <windows.h>

namespace zknet {

std::wstring Utf8ToWide(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

}  // namespace zknet
