#include "links.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace zktest {

namespace {

using UnixName = char*(CDECL*)(const wchar_t*);

// The Unix path of a Windows path under Wine; "" elsewhere.
std::string UnixPath(const std::wstring& path) {
    static const auto unixName =
        reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!unixName) return std::string();
    char* name = unixName(path.c_str());
    if (!name) return std::string();
    std::string out(name);
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

std::wstring Wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n);
    return out;
}

// Runs a shell command line of the system's own (Wine starts a Unix program given by its Z:
// path) and waits for it. Wine cannot wait for a Unix process, so the command leaves a mark
// when it is done, which is waited for. out gets "1" when the command succeeded.
bool RunShell(const std::string& command, bool* succeeded = nullptr) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    const std::wstring mark = std::wstring(temp) + L"zk-shell-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
    const std::string unixMark = UnixPath(mark);
    DeleteFileW(mark.c_str());
    const std::string script = "if " + command + "; then echo 1 > '" + unixMark + "'; else echo 0 > '" + unixMark + "'; fi";
    std::wstring line = L"Z:\\bin\\sh -c \"" + Wide(script) + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int i = 0; i < 1000; ++i) {
        const HANDLE h = CreateFileW(mark.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            char c[2] = {};
            DWORD got = 0;
            ReadFile(h, c, 2, &got, nullptr);
            CloseHandle(h);
            if (got == 2) {
                DeleteFileW(mark.c_str());
                if (succeeded) *succeeded = c[0] == '1';
                return true;
            }
        }
        Sleep(10);
    }
    return false;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

bool PlantLink(const std::wstring& link, const std::wstring& target, bool folder) {
    const std::string unixLink = UnixPath(link), unixTarget = UnixPath(target);
    if (unixLink.empty() || unixTarget.empty())
        return CreateSymbolicLinkW(link.c_str(), target.c_str(), folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) != 0;
    bool ok = false;
    return RunShell("ln -s " + Quoted(unixTarget) + " " + Quoted(unixLink), &ok) && ok;
}

bool IsLinkOnDisk(const std::wstring& path) {
    const std::string unixPath = UnixPath(path);
    if (unixPath.empty()) {
        const DWORD a = GetFileAttributesW(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    bool isLink = false;
    return RunShell("test -L " + Quoted(unixPath), &isLink) && isLink;
}

void RemoveTreeOnDisk(const std::wstring& path) {
    const std::string unixPath = UnixPath(path);
    if (unixPath.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        return;
    }
    RunShell("rm -rf " + Quoted(unixPath));
}

}  // namespace zktest
