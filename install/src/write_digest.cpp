/*
 * Turns a running hash or a whole file into lowercase hex, with the empty string for every
 * failure.
 */
#include "write_digest.h"

#include <optional>

#include "zkbase/text.h"

std::string WriteDigest::Finish(uint64_t* size) {
    *size = size_;
    if (!state_) return std::string();
    uint8_t d[32];
    // The end call comes first so the state is released even when valid_ is false.
    const bool ok = zk_sha256_end(state_, d) == ZK_OK && valid_;
    state_ = nullptr;
    return ok ? zk::LowerHex(d, sizeof d) : std::string();
}

std::string Sha256OfFile(const std::wstring& path, uint64_t* size) {
    const std::optional<std::string> utf8 = zk::Utf8FromWide(path);
    uint8_t d[32];
    if (!utf8 || zk_sha256_file(utf8->c_str(), d, size) != ZK_OK) return std::string();
    return zk::LowerHex(d, sizeof d);
}
