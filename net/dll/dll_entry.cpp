// zk_net.dll's entry point: the C runtime's, except when the process ends. Then its other
// threads have been ended wherever they stood, maybe inside the heap (a download mid-handshake
// when the player quits), and the runtime's clean-up would free memory and wait for ever for
// a lock no thread will release. The system takes everything back; nothing is left to do.
#include <windows.h>

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI ZkNetEntry(HANDLE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved) return TRUE;
    return DllMainCRTStartup(instance, reason, reserved);
}
