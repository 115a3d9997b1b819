/*
 * Groups chunks that lie end to end in a source into reads, carries them out on worker threads and
 * hands out pointers to verified chunks. The constructor plans the reads, Run takes them in order
 * and Do reads and hashes one. Checked releases the reads behind the chunk asked for, which moves
 * the window and lets workers go on. The mutex guards next_, released_, ending_ and each read's
 * state.
 */
#include "chunk_read_ahead.h"

#include <system_error>

#include "chunk_codec.h"

namespace chunks {

namespace {
const size_t kNone = static_cast<size_t>(-1);
}

// Only a reference to list is kept, so it must outlive this object.
ChunkReadAhead::ChunkReadAhead(const ChunkList& list, const LocateFn& locate, ReadAtFn read, unsigned threads)
    : list_(list), read_(std::move(read)), readOf_(list.chunks.size(), kNone) {
    // Neighbours in the list that lie end to end in one source make one read.
    for (size_t i = 0; i < list.chunks.size(); ++i) {
        const ChunkRef& c = list.chunks[i];
        size_t source = 0;
        uint64_t offset = 0;
        if (!locate(c, &source, &offset)) continue;
        if (!reads_.empty()) {
            Read& r = reads_.back();
            // A chunk not located breaks the run, since a read's chunks must be consecutive in the
            // list. A single chunk above kReadBytes still gets a read of its own.
            if (r.first + r.count == i && r.source == source && r.offset + r.bytes == offset &&
                r.bytes + c.length <= kReadBytes) {
                ++r.count;
                r.bytes += c.length;
                readOf_[i] = reads_.size() - 1;
                continue;
            }
        }
        Read r;
        r.first = i;
        r.count = 1;
        r.source = source;
        r.offset = offset;
        r.bytes = c.length;
        reads_.push_back(std::move(r));
        readOf_[i] = reads_.size() - 1;
    }
    try {
        // reads_ must not grow from here on: workers hold references into it while unlocked.
        for (unsigned t = 0; t < threads && t < reads_.size(); ++t) threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
        // Those started go on; with none, Checked reads itself.
    }
}

ChunkReadAhead::~ChunkReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ChunkReadAhead::Do(Read& r) {
    r.buf.resize(static_cast<size_t>(r.bytes));
    // Set before reading, so a failed read leaves its chunks marked as not right.
    r.right.assign(r.count, false);
    if (!read_(r.source, r.offset, r.buf.data(), r.buf.size())) return;
    size_t at = 0;
    for (size_t k = 0; k < r.count; ++k) {
        const ChunkRef& c = list_.chunks[r.first + k];
        r.right[k] = DigestOf(r.buf.data() + at, c.length) == c.digest;
        at += c.length;
    }
}

void ChunkReadAhead::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // With released_ at 3, reads up to number 18 may be taken.
        changed_.wait(lock, [this] { return ending_ || (next_ < reads_.size() && next_ < released_ + kWindow); });
        if (ending_) return;
        Read& r = reads_[next_++];
        r.state = Read::kReading;
        // Reading and hashing run unlocked; kReading keeps Checked from freeing the buffer
        // meanwhile.
        lock.unlock();
        Do(r);
        lock.lock();
        r.state = Read::kDone;
        changed_.notify_all();
    }
}

const uint8_t* ChunkReadAhead::Checked(size_t i) {
    if (i >= readOf_.size()) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    bool freed = false;
    // Frees reads that end at or before chunk i, so pointers into them become invalid. A read
    // holding i stays, along with earlier pointers into it.
    while (released_ < reads_.size() && reads_[released_].first + reads_[released_].count <= i) {
        Read& done = reads_[released_++];
        changed_.wait(lock, [&] { return done.state != Read::kReading; });
        // Taken by no thread yet (released past the window's start): never read.
        if (done.state == Read::kWaiting && next_ < released_) next_ = released_;
        // The swap gives the memory back, where clear() would keep the capacity.
        std::vector<uint8_t>().swap(done.buf);
        freed = true;
    }
    if (freed) changed_.notify_all();
    const size_t n = readOf_[i];
    if (n == kNone) return nullptr;
    Read& r = reads_[n];
    // Without workers the first chunk asked of a read loads it whole, and later ones find it done.
    if (threads_.empty()) {
        if (r.state == Read::kWaiting) {
            Do(r);
            r.state = Read::kDone;
            if (next_ <= n) next_ = n + 1;
        }
    } else {
        // The loop above brought released_ up to n, so this read is inside the window and a worker
        // gets to it.
        changed_.wait(lock, [&] { return r.state == Read::kDone; });
    }
    const size_t k = i - r.first;
    if (!r.right[k]) return nullptr;
    size_t at = 0;
    for (size_t j = 0; j < k; ++j) at += list_.chunks[r.first + j].length;
    return r.buf.data() + at;
}

}  // namespace chunks
