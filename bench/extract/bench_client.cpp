// Stand-in client for the player's-wait benchmark: its first act is to write the wall-clock
// time (nanoseconds since 1970) to the file named by ZK_BENCH_CLIENT_MARK, then it ends.
#include <windows.h>

#include <stdio.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const unsigned long long unixNs = (ticks - 116444736000000000ULL) * 100;
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"ZK_BENCH_CLIENT_MARK", path, MAX_PATH)) return 1;
    FILE* f = _wfopen(path, L"wb");
    if (!f) return 1;
    fprintf(f, "%llu\n", unixNs);
    fclose(f);
    return 0;
}
