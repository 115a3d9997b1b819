// Probe for the exit test, with the library linked in: one request (which initialises OpenSSL as
// the library does), then a handler on OpenSSL's own clean-up that leaves a marker file, then the
// process ends. "cleanup" as a third argument calls the clean-up explicitly: the handler works.
#include <windows.h>

#include <openssl/crypto.h>

#include <cstring>

#include "zk_net.h"

namespace {
const char* g_marker = nullptr;
void WriteMarker() {
    HANDLE h = CreateFileA(g_marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    uint8_t* body = nullptr;
    size_t len = 0;
    const int32_t rc = zk_http_get(argv[1], nullptr, 0, &body, &len);
    if (rc != ZK_OK) return 3;
    zk_free_buffer(body);
    g_marker = argv[2];
    if (OPENSSL_atexit(WriteMarker) != 1) return 4;
    if (argc > 3 && std::strcmp(argv[3], "cleanup") == 0) OPENSSL_cleanup();
    return 0;
}
