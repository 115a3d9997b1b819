#include "net_binding.h"

// The import slots the compiler calls through for a dllimport function are symbols named
// __imp_ + the function's link name; defined here, they take the place of an import library.
#define ZK_STRINGIFY2(x) #x
#define ZK_STRINGIFY(x) ZK_STRINGIFY2(x)
#define ZK_IMPORT_SLOT(name) \
    extern "C" FARPROC slot_##name __asm__("__imp_" ZK_STRINGIFY(__USER_LABEL_PREFIX__) #name); \
    FARPROC slot_##name = nullptr;

#define ZK_NET_FUNCTIONS(X)                                                                                           \
    X(zk_http_get) X(zk_free_buffer) X(zk_http_download) X(zk_http_download_ex) X(zk_http_download_ranges)         \
    X(zk_http_get_ex) X(zk_ed25519_verify) X(zk_sha256_file) X(zk_sha256_begin) X(zk_sha256_update) X(zk_sha256_end)

ZK_NET_FUNCTIONS(ZK_IMPORT_SLOT)

bool BindNetLibrary(HMODULE module) {
    if (!module) return false;
    bool all = true;
#define ZK_BIND(name) all = (slot_##name = GetProcAddress(module, #name)) != nullptr && all;
    ZK_NET_FUNCTIONS(ZK_BIND)
#undef ZK_BIND
    return all;
}
