// The first zk_http_get of a fresh process, one-time initialisation and certificate
// verification included. Prints "us=<microseconds> bytes=<body length>"; exit code 0 on ZK_OK.
#include <windows.h>

#include <cstdio>

#include "zk_net.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    uint8_t* body = nullptr;
    size_t len = 0;
    QueryPerformanceCounter(&t0);
    int32_t rc = zk_http_get(argv[1], nullptr, 0, &body, &len);
    QueryPerformanceCounter(&t1);
    if (rc == ZK_OK) zk_free_buffer(body);
    std::printf("us=%lld bytes=%zu rc=%d\n",
                static_cast<long long>((t1.QuadPart - t0.QuadPart) * 1000000 / freq.QuadPart),
                rc == ZK_OK ? len : size_t{0}, static_cast<int>(rc));
    return rc == ZK_OK ? 0 : 1;
}
