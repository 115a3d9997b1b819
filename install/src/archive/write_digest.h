#pragma once
// The SHA-256 of a file computed as the extraction writes it (zk_net's digest, where OpenSSL
// is), so that checking the installed build costs no second read of what was just written.
// Shared by the extraction's output stream, which feeds it, and the installation, which reads
// it once the whole extraction is done. With a DigestHasher the bytes are hashed on a thread of
// its own, so that the extraction only copies them: hashing on the thread that writes made the
// installation about a tenth slower.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zk_net.h"

// The SHA-256 of a whole file on disk as lowercase hex ("" when it cannot be read) and its size.
std::string Sha256OfFile(const std::wstring& path, uint64_t* size);

class WriteDigest;

// One thread hashing the bytes of many digests, each digest's bytes in the order written.
class DigestHasher {
public:
    DigestHasher();
    // Hashes what is still queued, then ends the thread.
    ~DigestHasher();
    DigestHasher(const DigestHasher&) = delete;
    DigestHasher& operator=(const DigestHasher&) = delete;

    // False when the thread could not be started: digests then hash as they are fed.
    bool Running() const { return thread_.joinable(); }

private:
    friend class WriteDigest;
    struct Chunk {
        WriteDigest* digest;
        std::vector<uint8_t> bytes;
    };
    // Queues a copy of the bytes, waiting while too much is queued. False when it cannot.
    bool Queue(WriteDigest* digest, const void* data, size_t size);
    // Returns once none of the digest's bytes is queued or being hashed.
    void Drain(const WriteDigest* digest);
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queue_;
    std::vector<std::vector<uint8_t>> spare_;  // hashed chunks' buffers, for the next ones
    size_t queued_ = 0;      // bytes
    size_t spareBytes_ = 0;  // capacity of the spare buffers
    size_t waiting_ = 0;     // writers waiting for room, callers waiting for a digest
    bool ending_ = false;
    std::thread thread_;
};

class WriteDigest {
public:
    // hasher (may be null, or not running): where the bytes are hashed; it must outlive this.
    explicit WriteDigest(DigestHasher* hasher = nullptr)
        : state_(zk_sha256_begin()), hasher_(hasher && hasher->Running() ? hasher : nullptr) {}
    ~WriteDigest();
    WriteDigest(const WriteDigest&) = delete;
    WriteDigest& operator=(const WriteDigest&) = delete;

    // The bytes just written, in order. Called on the thread that writes.
    void Add(const void* data, size_t size);
    // The bytes stop being one stream in order (a seek, a new size): the digest is unknown.
    void Invalidate() { valid_ = false; }

    // 64 lowercase hex digits, or "" when the digest is not known. Once only.
    std::string Finish(uint64_t* size);

private:
    friend class DigestHasher;
    void Hash(const void* data, size_t size);

    zk_sha256_state* state_;
    DigestHasher* hasher_;
    std::atomic<bool> valid_{true};
    uint64_t size_ = 0;
    size_t pending_ = 0;  // chunks queued or being hashed; the hasher's mutex guards it
};
