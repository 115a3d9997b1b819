#include "write_digest.h"

#include <optional>

#include "zkbase/text.h"

namespace {

// Enough to keep the hasher busy while the extraction writes; the writer waits beyond it.
constexpr size_t kMaxQueuedBytes = 16u << 20;
// The hasher is woken once this much is queued (or a digest is asked for), not for every file:
// under Wine every wake of a waiting thread costs a round trip to the server.
constexpr size_t kWakeBytes = 4u << 20;
// Buffers of hashed chunks kept for the next ones, whose pages are then mapped already: a fresh
// buffer for every file written cost about as much as the hashing it moved off the writer.
constexpr size_t kMaxSpareBytes = kMaxQueuedBytes + kWakeBytes;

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
    bool wake = false;
    try {
        Chunk chunk{digest, {}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                chunk.bytes.swap(spare_.back());
                spare_.pop_back();
                spareBytes_ -= chunk.bytes.capacity();
            }
        }
        chunk.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        std::unique_lock<std::mutex> lock(mutex_);
        auto room = [this, size] { return queued_ == 0 || queued_ + size <= kMaxQueuedBytes; };
        if (!room()) {
            ++waiting_;
            changed_.notify_all();  // the hasher may be waiting for more than is queued
            changed_.wait(lock, room);
            --waiting_;
        }
        queue_.push_back(std::move(chunk));
        queued_ += size;
        ++digest->pending_;
        wake = queued_ >= kWakeBytes;
    } catch (...) {
        return false;
    }
    if (wake) changed_.notify_all();
    return true;
}

void DigestHasher::Drain(const WriteDigest* digest) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (digest->pending_ == 0) return;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [digest] { return digest->pending_ == 0; });
    --waiting_;
}

void DigestHasher::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] {
            return ending_ || (!queue_.empty() && (waiting_ > 0 || queued_ >= kWakeBytes));
        });
        if (queue_.empty()) return;  // ending, and nothing left
        // Woken: everything queued is hashed before it waits again.
        while (!queue_.empty()) {
            Chunk chunk = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            chunk.digest->Hash(chunk.bytes.data(), chunk.bytes.size());
            const size_t size = chunk.bytes.size();
            lock.lock();
            if (spareBytes_ + chunk.bytes.capacity() <= kMaxSpareBytes) {
                try {
                    const size_t capacity = chunk.bytes.capacity();
                    spare_.push_back(std::move(chunk.bytes));
                    spareBytes_ += capacity;
                } catch (...) {
                    // Out of memory: the buffer goes, the next chunk gets a fresh one.
                }
            }
            queued_ -= size;
            --chunk.digest->pending_;
            if (waiting_ > 0) changed_.notify_all();
        }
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
