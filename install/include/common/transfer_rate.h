#pragma once
// The download's speed and time left for the status line, from 64-bit byte counts and a
// monotonic millisecond clock that the caller reads (so tests can give their own times).
// Samples of at least a second are weighted exponentially (a time constant of three seconds),
// so the speed follows the line without jumping at every burst.
#include <stdint.h>

class TransferRate {
public:
    struct Estimate {
        uint64_t bytesPerSecond = 0;
        int64_t secondsLeft = -1;  // -1: not known (no size, or nothing arrived)
    };

    static constexpr uint64_t kSampleMs = 1000;
    static constexpr uint64_t kTimeConstantMs = 3000;

    // One report: done bytes of total (0 when not known) at nowMs. True when a sample closed:
    // *out then holds the new estimate. The first report only starts the count, so bytes a
    // resumed download already had are no speed; a total that changes or done that goes back
    // (another resource, a restart from 0) starts it again.
    bool Report(uint64_t done, uint64_t total, uint64_t nowMs, Estimate* out);

private:
    bool started_ = false;
    bool rated_ = false;
    uint64_t total_ = 0;
    uint64_t sampleBytes_ = 0;  // done at the sample's start
    uint64_t sampleMs_ = 0;
    double rate_ = 0;           // bytes per second
};
