#pragma once
// The SHA-256 of a file computed as the extraction writes it (zk_net's digest, where OpenSSL
// is), so that checking the installed build costs no second read of what was just written.
// Shared by the extraction's output stream, which feeds it, and its callback, which reads it
// once the item is done.
#include <cstdint>
#include <string>

#include "zk_net.h"

// The SHA-256 of a whole file on disk as lowercase hex ("" when it cannot be read) and its size.
std::string Sha256OfFile(const std::wstring& path, uint64_t* size);

class WriteDigest {
public:
    WriteDigest() : state_(zk_sha256_begin()) {}
    ~WriteDigest() {
        if (state_) zk_sha256_end(state_, nullptr);
    }
    WriteDigest(const WriteDigest&) = delete;
    WriteDigest& operator=(const WriteDigest&) = delete;

    void Add(const void* data, size_t size) {
        if (!state_ || zk_sha256_update(state_, data, size) != ZK_OK) valid_ = false;
        size_ += size;
    }
    // The bytes stop being one stream in order (a seek, a new size): the digest is unknown.
    void Invalidate() { valid_ = false; }

    // 64 lowercase hex digits, or "" when the digest is not known. Once only.
    std::string Finish(uint64_t* size);

private:
    zk_sha256_state* state_;
    bool valid_ = true;
    uint64_t size_ = 0;
};
