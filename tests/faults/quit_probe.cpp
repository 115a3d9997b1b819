// Probe for the quit test: requests on several threads, some stuck in a TLS handshake and some
// handshaking as fast as they can, then the process ends from main after argv[3] milliseconds
// with all of them still running, as the launcher ends when the player quits mid-download.
#include <windows.h>

#include <cstdlib>
#include <thread>

#include "zk_net.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const char* silent = argv[1];
    const char* busy = argv[2];
    for (int i = 0; i < 2; ++i) {
        std::thread([silent] {
            uint8_t* p = nullptr;
            size_t n = 0;
            zk_http_get(silent, nullptr, 0, &p, &n);
        }).detach();
    }
    for (int i = 0; i < 3; ++i) {
        std::thread([busy] {
            for (;;) {
                uint8_t* p = nullptr;
                size_t n = 0;
                if (zk_http_get(busy, nullptr, 0, &p, &n) == ZK_OK) zk_free_buffer(p);
            }
        }).detach();
    }
    // After zk_net.dll, so that it is taken down before it (see exit_marker.cpp).
    if (!LoadLibraryW(L"faults_exit_marker.dll")) return 3;
    Sleep(static_cast<DWORD>(std::atoi(argv[3])));
    return 0;
}
