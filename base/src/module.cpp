#include "zkbase/module.h"

namespace zk {

std::wstring ModulePath(HMODULE module) {
    // 32767 characters is the longest path Windows has; one more holds the terminator.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring buffer(size, L'\0');
        const DWORD n = ::GetModuleFileNameW(module, &buffer[0], size);
        if (n == 0) return std::wstring();
        // A full buffer means the path was cut (Windows XP reports no error then).
        if (n < size) {
            buffer.resize(n);
            return buffer;
        }
    }
    return std::wstring();
}

std::wstring ModuleFolder(HMODULE module) {
    std::wstring path = ModulePath(module);
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return std::wstring();
    path.resize(slash + 1);
    return path;
}

HMODULE ModuleOfAddress(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace zk
