#include "transfer_rate.h"

#include <cmath>

bool TransferRate::Report(uint64_t done, uint64_t total, uint64_t nowMs, Estimate* out) {
    if (!started_ || total != total_ || done < sampleBytes_ || nowMs < sampleMs_) {
        started_ = true;
        rated_ = false;
        total_ = total;
        sampleBytes_ = done;
        sampleMs_ = nowMs;
        return false;
    }
    const uint64_t elapsed = nowMs - sampleMs_;
    if (elapsed < kSampleMs) return false;
    const double sample = static_cast<double>(done - sampleBytes_) * 1000.0 / static_cast<double>(elapsed);
    // A longer sample (reports came seldom) weighs more, as it stands for more of the time.
    const double weight = 1.0 - std::exp(-static_cast<double>(elapsed) / kTimeConstantMs);
    rate_ = rated_ ? rate_ + (sample - rate_) * weight : sample;
    rated_ = true;
    sampleBytes_ = done;
    sampleMs_ = nowMs;
    out->bytesPerSecond = static_cast<uint64_t>(rate_ + 0.5);
    out->secondsLeft = -1;
    if (total != 0 && done <= total && rate_ >= 1.0) {
        const double left = std::ceil(static_cast<double>(total - done) / rate_);
        out->secondsLeft = left < 9.0e18 ? static_cast<int64_t>(left) : INT64_MAX;
    }
    return true;
}
