// Stand-in for the game client, for the demo and the tests: records how it was started in
// "client_run.txt" next to itself (UTF-8 lines: command line, working folder, show state).
#include <windows.h>

#include <string>

#include "zkbase/handles.h"
#include "zkbase/module.h"
#include "zkbase/text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    const std::wstring folder = zk::ModuleFolder();
    const std::wstring path = folder + L"client_run.txt";

    wchar_t cwd[32768] = {};
    GetCurrentDirectoryW(32768, cwd);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    GetStartupInfoW(&si);

    std::string text = "cmdline=" + zk::Utf8FromWideLossy(GetCommandLineW()) + "\n";
    text += "cwd=" + zk::Utf8FromWideLossy(cwd) + "\n";
    text += "flags=" + std::to_string(si.dwFlags) + "\n";
    text += "show=" + std::to_string(si.wShowWindow) + "\n";
    text += "showarg=" + std::to_string(show) + "\n";
    // What the launcher's clean-up left when the client came up.
    const std::wstring conf = folder + L"conf";
    text += std::string("conf=") +
            (GetFileAttributesW(conf.c_str()) == INVALID_FILE_ATTRIBUTES ? "absent" : "present") + "\n";
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring leftover = std::wstring(temp) + L"DEA604F6-ACB2-4777-9BF1-0D118C0B6976";
    text += std::string("leftover_temp=") +
            (GetFileAttributesW(leftover.c_str()) == INVALID_FILE_ATTRIBUTES ? "absent" : "present") + "\n";

    // Written under a temporary name and renamed, so a reader never sees half a record.
    const std::wstring tmp = path + L".tmp";
    zk::KernelHandle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!f) return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    f.reset();
    if (!ok || !MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    return 0;
}
