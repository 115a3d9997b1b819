// zk_http_download_ex of one URL into one file, resuming after every dropped connection with
// Range and If-Range from where the file ends, after a pause of 1, 2, 4 s (at most 3 more
// tries), as a resuming download does. Prints the time spent downloading (pauses excluded), the
// pauses, the attempts, the bytes and peak working set.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "zk_net.h"

namespace {

struct Count {
    uint64_t calls = 0;
    uint64_t first_in_file = UINT64_MAX;  // first report of the attempt
};

int32_t ZK_NET_CALL OnProgress(void* ctx, uint64_t in_file, uint64_t) {
    auto* c = static_cast<Count*>(ctx);
    if (c->calls++ == 0) c->first_in_file = in_file;
    return 0;
}

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b, const LARGE_INTEGER& f) {
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zk_net_resume_bench URL FILE\n");
        return 2;
    }
    const DWORD pauses_ms[] = {1000, 2000, 4000};
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    double paused = 0;
    uint64_t offset = 0;
    std::string validator;
    int32_t rc = ZK_ERR_REQUEST;
    uint32_t flags = 0;
    int attempt = 0;
    QueryPerformanceCounter(&t0);
    for (;; ++attempt) {
        Count count;
        zk_download_options opt{};
        opt.struct_size = sizeof opt;
        opt.offset = offset;
        opt.flags = offset > 0 ? ZK_DL_RANGE : 0;
        opt.if_range = validator.c_str();
        opt.context = &count;
        opt.progress = &OnProgress;
        zk_download_result res{};
        res.struct_size = sizeof res;
        rc = zk_http_download_ex(argv[1], argv[2], &opt, &res);
        flags = res.flags;
        std::printf("attempt %d: rc=%d status=%d offset=%llu written=%llu first_report=%llu flags=0x%x\n", attempt, rc,
                    res.status, (unsigned long long)offset, (unsigned long long)res.written,
                    (unsigned long long)count.first_in_file, res.flags);
        if (rc == ZK_OK && (res.flags & ZK_DLR_COMPLETE)) break;
        if (attempt == 3) break;
        // Where the file ends now; a broken range or a changed resource starts again from 0.
        const uint64_t start = (res.flags & ZK_DLR_RESTARTED) ? 0 : offset;
        offset = (res.flags & ZK_DLR_BAD_RANGE) ? 0 : start + res.written;
        if (res.validator[0]) validator = res.validator;
        LARGE_INTEGER p0, p1;
        QueryPerformanceCounter(&p0);
        Sleep(pauses_ms[attempt]);
        QueryPerformanceCounter(&p1);
        paused += Seconds(p0, p1, f);
    }
    QueryPerformanceCounter(&t1);
    PROCESS_MEMORY_COUNTERS pmc{};
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    const double total = Seconds(t0, t1, f);
    std::printf("rc=%d complete=%d seconds=%.3f paused=%.3f wall=%.3f attempts=%d peak_ws_mib=%.1f\n", rc,
                (flags & ZK_DLR_COMPLETE) ? 1 : 0, total - paused, paused, total, attempt + 1,
                pmc.PeakWorkingSetSize / 1048576.0);
    return rc == ZK_OK ? 0 : 1;
}
