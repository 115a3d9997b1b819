// Placeholder until the HTTP client lands.
#include "zk_net.h"
extern "C" {
int32_t ZK_NET_CALL zk_http_get(const char* url, const zk_http_header*, int32_t header_count,
                                uint8_t**, size_t*) {
    // Bad arguments are told apart first; other calls end in ZK_ERR_REQUEST, with the output
    // pointers left unwritten.
    if (!url || header_count < 0) return ZK_ERR_ARGUMENT;
    return ZK_ERR_REQUEST;
}
// The zk_http_get above hands out no buffer, so nothing needs releasing.
void ZK_NET_CALL zk_free_buffer(uint8_t*) {}
int32_t ZK_NET_CALL zk_http_download(const char* url, const char* save_file, void*, zk_progress_fn) {
    if (!url || !save_file) return ZK_ERR_ARGUMENT;
    return ZK_ERR_REQUEST;
}
}
