// Stand-in for the game client, for the demo and the tests: records how it was started in
// "client_run.txt" next to itself (UTF-8 lines: command line, working folder, show state).
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr,
                            nullptr);
    return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    wchar_t self[32768] = {};
    const DWORD len = GetModuleFileNameW(nullptr, self, 32768);
    std::wstring path(self, len);
    path.resize(path.rfind(L'\\') + 1);
    path += L"client_run.txt";

    wchar_t cwd[32768] = {};
    GetCurrentDirectoryW(32768, cwd);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    GetStartupInfoW(&si);

    std::string text = "cmdline=" + Utf8(GetCommandLineW()) + "\n";
    text += "cwd=" + Utf8(cwd) + "\n";
    text += "flags=" + std::to_string(si.dwFlags) + "\n";
    text += "show=" + std::to_string(si.wShowWindow) + "\n";
    text += "showarg=" + std::to_string(show) + "\n";
    // What the launcher's clean-up left when the client came up.
    std::wstring conf = path.substr(0, path.rfind(L'\\') + 1) + L"conf";
    text += std::string("conf=") +
            (GetFileAttributesW(conf.c_str()) == INVALID_FILE_ATTRIBUTES ? "absent" : "present") + "\n";
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring leftover = std::wstring(temp) + L"DEA604F6-ACB2-4777-9BF1-0D118C0B6976";
    text += std::string("leftover_temp=") +
            (GetFileAttributesW(leftover.c_str()) == INVALID_FILE_ATTRIBUTES ? "absent" : "present") + "\n";

    // Written under a temporary name and renamed, so a reader never sees half a record.
    const std::wstring tmp = path + L".tmp";
    HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
    if (!ok || !MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    return 0;
}
