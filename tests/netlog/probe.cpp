// Probe for the logging tests: one zk_http_get in a fresh process, then a pause until the
// log stops growing (queued records are not drained at exit). Exit code: the call's result.
#include <windows.h>

#include <string>

#include "zk_net.h"
#include "zkbase/handles.h"
#include "zkbase/module.h"

namespace {

// Total size of the files in <exe folder>\log, or -1 when there is no such folder.
long long LogBytes(const std::wstring& log_dir) {
    WIN32_FIND_DATAW fd;
    const zk::FindHandle h(FindFirstFileW((log_dir + L"\\*").c_str(), &fd));
    if (!h) return -1;
    long long total = 0;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            total += (static_cast<long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    } while (FindNextFileW(h.get(), &fd));
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    uint8_t* body = nullptr;
    size_t len = 0;
    int32_t rc = zk_http_get(argv[1], nullptr, 0, &body, &len);
    if (rc == ZK_OK) zk_free_buffer(body);

    const std::wstring dir = zk::ModuleFolder() + L"log";
    long long last = LogBytes(dir);
    int stable = 0;
    for (int i = 0; i < 200 && last >= 0 && stable < 6; ++i) {
        Sleep(50);
        long long now = LogBytes(dir);
        stable = (now == last && now > 0) ? stable + 1 : 0;
        last = now;
    }
    return rc;
}
