#include "write_digest.h"

#include <optional>

#include "zkbase/text.h"

namespace {

// Enough to keep the hasher busy while the extraction writes; the writer waits beyond it.
constexpr size_t kMaxQueuedBytes = 16u << 20;
// Buffers kept for the next chunks, whose pages are then mapped already: a fresh buffer for
// every file written cost about as much as the hashing it moved off the writing thread.
constexpr size_t kSpareBuffers = 8;
constexpr size_t kMaxSpareBytes = 4u << 20;

}  // namespace

DigestHasher::DigestHasher() {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        // No thread: the digests hash on the writing thread.
    }
}

DigestHasher::~DigestHasher() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool DigestHasher::Queue(WriteDigest* digest, const void* data, size_t size) {
    try {
        Chunk chunk{digest, {}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                chunk.bytes.swap(spare_.back());
                spare_.pop_back();
            }
        }
        chunk.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this, size] { return queued_ == 0 || queued_ + size <= kMaxQueuedBytes; });
        queue_.push_back(std::move(chunk));
        queued_ += size;
        ++digest->pending_;
    } catch (...) {
        return false;
    }
    changed_.notify_all();
    return true;
}

void DigestHasher::Drain(const WriteDigest* digest) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [digest] { return digest->pending_ == 0; });
}

void DigestHasher::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) return;  // ending, and nothing left
        Chunk chunk = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        chunk.digest->Hash(chunk.bytes.data(), chunk.bytes.size());
        const size_t size = chunk.bytes.size();
        if (chunk.bytes.capacity() > kMaxSpareBytes) chunk.bytes = std::vector<uint8_t>();
        lock.lock();
        if (spare_.size() < kSpareBuffers && !chunk.bytes.empty()) spare_.push_back(std::move(chunk.bytes));
        queued_ -= size;
        --chunk.digest->pending_;
        changed_.notify_all();
    }
}

WriteDigest::~WriteDigest() {
    if (hasher_) hasher_->Drain(this);  // no queued chunk may outlive its digest
    if (state_) zk_sha256_end(state_, nullptr);
}

void WriteDigest::Hash(const void* data, size_t size) {
    if (!state_ || zk_sha256_update(state_, data, size) != ZK_OK) valid_ = false;
}

void WriteDigest::Add(const void* data, size_t size) {
    size_ += size;
    if (!size || !valid_) return;
    if (!hasher_) {
        Hash(data, size);
    } else if (!hasher_->Queue(this, data, size)) {
        valid_ = false;  // out of memory: unknown, so the file is read back for its check
    }
}

std::string WriteDigest::Finish(uint64_t* size) {
    if (hasher_) hasher_->Drain(this);
    *size = size_;
    if (!state_) return std::string();
    uint8_t d[32];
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
