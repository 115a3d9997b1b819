#include "client_launch.h"

#include <windows.h>

#include "zkbase/diagnostics.h"
#include "zkbase/handles.h"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(STARTUPINFOW) == 68, "STARTUPINFOW layout");
#endif

bool LaunchClient(const std::wstring& folder) {
    const std::wstring path = folder + L"Zorvik.exe";
    zk::DebugLine(L"Exec Zorvik.exe");
    // The client path lives in a buffer of MAX_PATH characters; a longer one is not started,
    // and neither is a bare name that the system would look up in the current directory.
    if (folder.empty() || path.size() + 1 > MAX_PATH) return false;

    wchar_t application[MAX_PATH] = {};
    path.copy(application, path.size());
    wchar_t command_line[MAX_PATH] = {};  // writable and empty: the client gets no arguments

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    const bool started =
        CreateProcessW(application, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != FALSE;
    // Not watched: both handles go at once (null after a failed start).
    const zk::KernelHandle process(pi.hProcess);
    const zk::KernelHandle thread(pi.hThread);
    return started;
}
