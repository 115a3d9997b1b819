// zk_http_download (or, with "ex", zk_http_download_ex as the download step calls it: identity,
// progress that goes on; with "segN", the same over up to N ranged connections) of one URL into
// one file; prints seconds, bytes, connections and peak working set.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zk_net.h"

namespace {
// What the progress callbacks gather; it reaches them through the context pointer.
struct Count {
    uint64_t calls = 0, last = 0;
};
void ZK_NET_CALL OnProgress(void* ctx, uint64_t done, uint64_t) {
    auto* c = static_cast<Count*>(ctx);
    ++c->calls;
    // Overwritten, not added up: the reported figure is the one from the last call, and stays 0 if
    // no call came.
    c->last = done;
}
// Hands over to OnProgress so both modes count alike; the 0 lets the download go on.
int32_t ZK_NET_CALL OnProgressEx(void* ctx, uint64_t in_file, uint64_t total) {
    OnProgress(ctx, in_file, total);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const bool seg = argc == 4 && std::strncmp(argv[3], "seg", 3) == 0;
    // "segN" counts as ex too, so the argument check below refuses any other fourth argument.
    const bool ex = argc == 4 && (std::strcmp(argv[3], "ex") == 0 || seg);
    if (argc != 3 && !ex) {
        std::fprintf(stderr, "usage: zk_net_bench URL FILE [ex|segN]\n");
        return 2;
    }
    // Taken before the download, as the baseline to hold the peak against.
    PROCESS_MEMORY_COUNTERS before{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    Count count;
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    int32_t rc;
    // Stays 1 for the plain call, which has no result structure to report a count.
    uint32_t connections = 1;
    if (ex) {
        // The braces zero the options not set here, so plain "ex" passes no flags and no
        // connection limit.
        zk_download_options opt{};
        opt.struct_size = sizeof opt;
        opt.context = &count;
        opt.progress = &OnProgressEx;
        if (seg) {
            opt.flags = ZK_DL_SEGMENTS;
            // Skips the three letters of "seg": "seg4" asks for at most 4 connections.
            opt.max_connections = static_cast<uint32_t>(std::atoi(argv[3] + 3));
        }
        zk_download_result res{};
        res.struct_size = sizeof res;
        rc = zk_http_download_ex(argv[1], argv[2], &opt, &res);
        connections = res.connections;
    } else {
        rc = zk_http_download(argv[1], argv[2], &count, &OnProgress);
    }
    // Read before the memory query, so that the query is not timed.
    QueryPerformanceCounter(&t1);
    PROCESS_MEMORY_COUNTERS after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    // Working sets are printed in MiB: 52428800 bytes show as 50.0.
    std::printf("rc=%d seconds=%.3f bytes=%llu progress_calls=%llu connections=%u peak_ws_mib=%.1f start_ws_mib=%.1f\n", rc,
                double(t1.QuadPart - t0.QuadPart) / double(f.QuadPart), (unsigned long long)count.last,
                (unsigned long long)count.calls, connections, after.PeakWorkingSetSize / 1048576.0,
                before.WorkingSetSize / 1048576.0);
    return rc == 0 ? 0 : 1;
}
