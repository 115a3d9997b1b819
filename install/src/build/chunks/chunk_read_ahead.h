#pragma once
// The chunks of a list that are at hand, read ahead of the assembly in large sequential reads
// and checked by digest on a few threads, handed out in the list's order: the assembly then only
// writes. Memory is bounded: at most kWindow reads of up to kReadBytes are in flight.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chunk_list.h"

namespace chunks {

class ChunkReadAhead {
public:
    static const size_t kReadBytes = 4u << 20;
    static const size_t kWindow = 16;

    // Where a chunk is at hand: a source number and the offset in it; false when it is not.
    using LocateFn = std::function<bool(const ChunkRef& ref, size_t* source, uint64_t* offset)>;
    // Reads n bytes of a source at an offset; called on several threads at once.
    using ReadAtFn = std::function<bool(size_t source, uint64_t offset, uint8_t* out, size_t n)>;

    // locate is asked here, on the caller's thread, for every chunk; threads: 0 reads and checks
    // on the thread that asks (as when no thread can be started).
    ChunkReadAhead(const ChunkList& list, const LocateFn& locate, ReadAtFn read, unsigned threads);
    // Ends the threads (what they are reading is dropped).
    ~ChunkReadAhead();
    ChunkReadAhead(const ChunkReadAhead&) = delete;
    ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

    // Chunk i's bytes, read and found to have its digest, or null (not at hand, not read, not
    // right). Asked with i rising; what lies before i is released.
    const uint8_t* Checked(size_t i);

private:
    struct Read {
        size_t first = 0, count = 0, source = 0;
        uint64_t offset = 0, bytes = 0;
        enum State { kWaiting, kReading, kDone } state = kWaiting;
        std::vector<uint8_t> buf;
        std::vector<bool> right;
    };
    void Run();
    void Do(Read& r);

    const ChunkList& list_;
    ReadAtFn read_;
    std::vector<Read> reads_;
    std::vector<size_t> readOf_;  // per chunk: its read, or npos
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0;      // the first read no thread has taken
    size_t released_ = 0;  // the reads before this are released
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace chunks
