// Loaded by the quit probe after zk_net.dll, so the loader takes it down first when the process
// ends: the file it writes then shows that the process got as far as the modules' clean-up. A
// probe that hangs without it never reached zk_net's clean-up (Wine's own ending of the other
// threads is the step before).
#include <windows.h>

namespace {
wchar_t g_marker[MAX_PATH];
}

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

// The runtime's entry point, except when the process ends: the marker is written and nothing
// else runs, as in zk_net.dll, since the runtime's own clean-up would wait for ever for a heap
// lock a thread that was ended may still hold.
extern "C" BOOL WINAPI MarkerEntry(HANDLE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!GetEnvironmentVariableW(L"ZK_EXIT_MARKER", g_marker, MAX_PATH)) g_marker[0] = 0;
    } else if (reason == DLL_PROCESS_DETACH && reserved) {
        if (g_marker[0]) {
            HANDLE f = CreateFileW(g_marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        }
        return TRUE;
    }
    return DllMainCRTStartup(instance, reason, reserved);
}
