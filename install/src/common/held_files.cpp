#include "held_files.h"

#include <windows.h>
#include <restartmanager.h>

#include <vector>

#include "zkbase/handles.h"

namespace {

// A rename or delete needs delete access, which an open handle without delete sharing refuses.
bool IsHeld(const std::wstring& path) {
    const zk::KernelHandle h(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !h && GetLastError() == ERROR_SHARING_VIOLATION;
}

struct Library {
    HMODULE module = nullptr;
    ~Library() {
        if (module) FreeLibrary(module);
    }
};

// The Restart Manager's names for what holds path; "" when it names nothing. Loaded from the
// system folder by its full path: the launcher runs elevated from a folder others may write to.
std::wstring RestartManagerNames(const std::wstring& path) {
    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    Library rm;
    rm.module = LoadLibraryExW((std::wstring(system) + L"\\rstrtmgr.dll").c_str(), nullptr,
                               LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!rm.module) return {};
    using Start = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    using Register = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    using List = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
    using End = DWORD(WINAPI*)(DWORD);
    const auto start = reinterpret_cast<Start>(reinterpret_cast<void*>(GetProcAddress(rm.module, "RmStartSession")));
    const auto reg = reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(rm.module, "RmRegisterResources")));
    const auto list = reinterpret_cast<List>(reinterpret_cast<void*>(GetProcAddress(rm.module, "RmGetList")));
    const auto end = reinterpret_cast<End>(reinterpret_cast<void*>(GetProcAddress(rm.module, "RmEndSession")));
    if (!start || !reg || !list || !end) return {};
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start(&session, 0, key) != ERROR_SUCCESS) return {};
    std::wstring names;
    LPCWSTR files[] = {path.c_str()};
    if (reg(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> info(4);
        for (int tries = 0; tries < 3; ++tries) {
            UINT needed = 0, count = static_cast<UINT>(info.size());
            DWORD reasons = 0;
            const DWORD r = list(session, &needed, &count, info.data(), &reasons);
            if (r == ERROR_MORE_DATA) {
                info.resize(needed);
                continue;
            }
            if (r == ERROR_SUCCESS)
                for (UINT i = 0; i < count && i < info.size(); ++i) {
                    if (!names.empty()) names += L", ";
                    names += info[i].strAppName;
                }
            break;
        }
    }
    end(session);
    return names;
}

}  // namespace

std::optional<std::wstring> HolderOf(const std::wstring& path) {
    if (!IsHeld(path)) return std::nullopt;
    const std::wstring names = RestartManagerNames(path);
    return names.empty() ? std::wstring(L"another program") : names;
}
