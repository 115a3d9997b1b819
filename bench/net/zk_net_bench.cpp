// zk_http_download of one URL into one file; prints seconds, bytes and peak working set.
#include <windows.h>
#include <psapi.h>

#include <cstdio>

#include "zk_net.h"

namespace {
// Times a single download call and reports its result with memory figures. The callback fills a
// Count on main's stack through the context pointer, and main reads it once the call has returned.
// Without a progress report, bytes and progress_calls both print as 0.
struct Count {
    uint64_t calls = 0, last = 0;
};
void ZK_NET_CALL OnProgress(void* ctx, uint64_t done, uint64_t) {
    auto* c = static_cast<Count*>(ctx);
    ++c->calls;
    // Overwritten, not summed: done is taken as a running total.
    c->last = done;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zk_net_bench URL FILE\n");
        return 2;
    }
    // Sampled before the download, as the baseline for the peak printed later.
    PROCESS_MEMORY_COUNTERS before{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    Count count;
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    int32_t rc = zk_http_download(argv[1], argv[2], &count, &OnProgress);
    QueryPerformanceCounter(&t1);
    PROCESS_MEMORY_COUNTERS after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    std::printf("rc=%d seconds=%.3f bytes=%llu progress_calls=%llu peak_ws_mib=%.1f start_ws_mib=%.1f\n", rc,
                double(t1.QuadPart - t0.QuadPart) / double(f.QuadPart), (unsigned long long)count.last,
                (unsigned long long)count.calls, after.PeakWorkingSetSize / 1048576.0,
                before.WorkingSetSize / 1048576.0);
    return rc == 0 ? 0 : 1;
}
