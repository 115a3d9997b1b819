#include "install_folder.h"

#include <windows.h>

#include <vector>

std::wstring InstallationFolder() {
    // Grow past MAX_PATH rather than cut the path: a truncated path names another folder.
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            std::wstring path(buffer.data(), n);
            const size_t slash = path.rfind(L'\\');
            if (slash == std::wstring::npos) return {};
            path.resize(slash + 1);
            return path;
        }
        if (buffer.size() >= 32768) return {};
        buffer.assign(buffer.size() * 2, L'\0');
    }
}
