// The download's speed and time left: samples of a second or more, weighted exponentially, from
// 64-bit counts and the caller's clock; what restarts the count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "transfer_rate.h"

namespace {

struct Step {
    uint64_t done, total, ms;
    bool closes;      // a sample closes: an estimate comes
    uint64_t rate;    // bytes per second (within 1)
    int64_t left;     // seconds
};

const uint64_t MB = 1000000, GB = 1000 * MB;
// The weight of a one-second sample against the three-second time constant.
const double w1 = 1 - std::exp(-1.0 / 3);

}  // namespace

TEST(TransferRate, SamplesSmoothingAndRestarts) {
    const struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"steady: the first estimate after a second, then one a second",
         {{0, 100 * MB, 0, false, 0, 0},
          {MB / 2, 100 * MB, 500, false, 0, 0},
          {MB - 1, 100 * MB, 999, false, 0, 0},
          {MB, 100 * MB, 1000, true, MB, 99},
          {2 * MB, 100 * MB, 1500, false, 0, 0},
          {2 * MB, 100 * MB, 2000, true, MB, 98}}},
        {"a burst moves the speed by the sample's weight only",
         {{0, 100 * MB, 0, false, 0, 0},
          {MB, 100 * MB, 1000, true, MB, 99},
          {4 * MB, 100 * MB, 2000, true, uint64_t(MB + 2 * MB * w1 + 0.5), -2},
          {5 * MB, 100 * MB, 3000, true, uint64_t(MB + 2 * MB * w1 + (MB - (MB + 2 * MB * w1)) * w1 + 0.5), -2}}},
        {"a resumed download: the bytes it already had are no speed",
         {{500 * MB, GB, 0, false, 0, 0}, {502 * MB, GB, 1000, true, 2 * MB, 249}}},
        {"a restart from 0 and another total start the count again",
         {{0, GB, 0, false, 0, 0},
          {10 * MB, GB, 1000, true, 10 * MB, 99},
          {0, GB, 1200, false, 0, 0},
          {MB, GB, 2000, false, 0, 0},
          {3 * MB, GB, 2200, true, 3 * MB, 333},
          {3 * MB, 2 * GB, 2300, false, 0, 0},
          {4 * MB, 2 * GB, 3300, true, MB, 1996}}},
        {"size not known: a speed without time left",
         {{0, 0, 0, false, 0, 0}, {MB, 0, 1000, true, MB, -1}}},
        {"a sample of four seconds weighs more than one of one",
         {{0, 100 * MB, 0, false, 0, 0},
          {MB, 100 * MB, 1000, true, MB, 99},
          {MB + 4 * 3 * MB, 100 * MB, 5000, true,
           uint64_t(MB + (3 * MB - MB) * (1 - std::exp(-4.0 / 3)) + 0.5), -2}}},
        {"nothing arriving: the speed decays, no time left below a byte a second",
         {{0, 100, 0, false, 0, 0},
          {3, 100, 3000, true, 1, 97},
          {3, 100, 4000, true, uint64_t(1 - w1 + 0.5), -1}}},
        {"above 4 GiB: the counts stay 64-bit",
         {{5 * GB, 6 * GB, 0, false, 0, 0}, {5 * GB + 100 * MB, 6 * GB, 1000, true, 100 * MB, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRate rate;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << s.done << "/" << s.total << " at " << s.ms);
            TransferRate::Estimate e;
            ASSERT_EQ(rate.Report(s.done, s.total, s.ms, &e), s.closes);
            if (!s.closes) continue;
            EXPECT_NEAR(double(e.bytesPerSecond), double(s.rate), 1.0);
            // -2: the time left from the smoothed speed, rounded up.
            const int64_t left = s.left != -2 ? s.left
                                              : int64_t(std::ceil(double(s.total - s.done) / double(e.bytesPerSecond)));
            EXPECT_NEAR(double(e.secondsLeft), double(left), s.left == -2 ? 1.0 : 0.0);
        }
    }
}
