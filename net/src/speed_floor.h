#pragma once
// The floor on a transfer's speed: a body whose average over a whole window stays below the
// minimum counts as a dropped connection, so a server that drips bytes cannot hold a download
// for ever (the silence limit alone never ends one that sends a byte now and then).
// No Windows API: built natively for tests too.
#include <cstdint>

namespace zknet {

constexpr uint32_t kFloorBytesPerS = 1024;
constexpr uint32_t kFloorWindowMs = 30000;

class SpeedFloor {
public:
    SpeedFloor(uint32_t min_bytes_per_s, uint32_t window_ms)
        : min_(min_bytes_per_s ? min_bytes_per_s : kFloorBytesPerS), window_(window_ms ? window_ms : kFloorWindowMs) {}
    void Start(uint64_t now_ms) {
        since_ = now_ms;
        bytes_ = 0;
    }
    // Counts n bytes that came at now_ms; false once a window has passed below the floor.
    bool Add(uint64_t now_ms, uint64_t n) {
        bytes_ += n;
        const uint64_t elapsed = now_ms - since_;
        if (elapsed < window_) return true;
        if (bytes_ * 1000 < uint64_t(min_) * elapsed) return false;
        Start(now_ms);
        return true;
    }
    uint32_t min_bytes_per_s() const { return min_; }
    uint32_t window_ms() const { return window_; }

private:
    uint32_t min_;
    uint32_t window_;
    uint64_t since_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace zknet
