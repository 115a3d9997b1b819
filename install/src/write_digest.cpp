#include "write_digest.h"

std::string WriteDigest::Finish(uint64_t* size) {
    *size = size_;
    if (!state_) return std::string();
    uint8_t d[32];
    const bool ok = zk_sha256_end(state_, d) == ZK_OK && valid_;
    state_ = nullptr;
    if (!ok) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : d) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}
