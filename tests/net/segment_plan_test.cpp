// The plan of pieces behind the downloads over several connections, and the floor on speed.
#include <gtest/gtest.h>

#include "segment_plan.h"
#include "speed_floor.h"

using zknet::SegmentPlan;
using zknet::Span;

namespace {

std::vector<std::pair<uint64_t, uint64_t>> Pairs(const std::vector<Span>& spans) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const Span& s : spans) out.emplace_back(s.first, s.end);
    return out;
}

std::pair<uint64_t, uint64_t> P(const Span& s) { return {s.first, s.end}; }
std::pair<uint64_t, uint64_t> P(uint64_t a, uint64_t b) { return {a, b}; }

TEST(SegmentPlan, TheFirstTakesAllThenOthersTakeFromTheLargest) {
    SegmentPlan plan({Span{0, 1000, 0}}, 100, 10);
    uint32_t whole = 0, a = 0, b = 0, c = 0, d = 0, e = 0;
    Span s;
    ASSERT_TRUE(plan.TakeWhole(&whole, &s));  // the first request asks for everything
    EXPECT_EQ(P(0, 1000), P(s));
    // Nothing pending: from the end of the large one, so that its connection goes on undisturbed
    // up to there; first a small piece (an archive's index lies at the end), then a piece's worth.
    ASSERT_TRUE(plan.Take(&a, &s));
    EXPECT_EQ(P(960, 1000), P(s));
    ASSERT_TRUE(plan.Take(&b, &s));
    EXPECT_EQ(P(860, 960), P(s));
    EXPECT_EQ(860u, plan.End(whole));
    EXPECT_EQ(50u, plan.Reserve(whole, 50));
    plan.Written(whole, 50);
    EXPECT_EQ(90u, plan.Reserve(b, 90));
    plan.Written(b, 90);
    ASSERT_TRUE(plan.Take(&c, &s));
    EXPECT_EQ(P(760, 860), P(s));
    // A write that runs past the moved end is cut there.
    EXPECT_EQ(710u, plan.Reserve(whole, 1000));
    plan.Written(whole, 710);
    EXPECT_EQ(plan.End(whole), plan.Position(whole));
    plan.Release(whole);
    EXPECT_EQ(Pairs({{760, 860}, {950, 1000}}), Pairs(plan.MissingSpans(16)));
    EXPECT_EQ(150u, plan.Missing());
    // Only small pieces left: the second half of the largest.
    ASSERT_TRUE(plan.Take(&d, &s));
    EXPECT_EQ(P(810, 860), P(s));
    EXPECT_EQ(810u, plan.End(c));
    // A piece given up goes back to be taken again; too small a rest is not split.
    plan.Release(c);
    ASSERT_TRUE(plan.Take(&e, &s));
    EXPECT_EQ(P(760, 810), P(s));
    plan.Reserve(b, 10);
    plan.Written(b, 10);
    EXPECT_TRUE(plan.HasWork());  // pieces of 40 and 50 may still be split
    EXPECT_FALSE(plan.Done());
}

TEST(SegmentPlan, SpansCutToPiecesAndMissingNeverLeftOut) {
    // Spans cut to pieces in order; a rest under a quarter of a piece stays with the one before.
    SegmentPlan plan({Span{0, 120, 0}, Span{200, 450, 1}}, 100, 10);
    std::vector<std::pair<uint64_t, uint64_t>> got;
    std::vector<uint32_t> tags;
    uint32_t id;
    Span s;
    for (int i = 0; i < 4 && plan.Take(&id, &s); ++i) {
        got.emplace_back(s.first, s.end);
        tags.push_back(s.tag);
    }
    EXPECT_EQ(Pairs({{0, 120}, {200, 300}, {300, 400}, {400, 450}}), got);
    EXPECT_EQ(std::vector<uint32_t>({0, 1, 1, 1}), tags);

    // Many holes joined to a few: every missing byte still named, the cheapest gaps joined.
    SegmentPlan holes({Span{0, 10, 0}, Span{20, 30, 0}, Span{100, 110, 0}, Span{112, 120, 0}}, 1000, 10);
    EXPECT_EQ(Pairs({{0, 30}, {100, 120}}), Pairs(holes.MissingSpans(2)));
    EXPECT_EQ(Pairs({{0, 120}}), Pairs(holes.MissingSpans(1)));
    EXPECT_EQ(38u, holes.Missing());
    EXPECT_EQ(20u, holes.FirstMissing(10, 120));
    EXPECT_EQ(200u, holes.FirstMissing(120, 200));  // none: the end

    // An open span cut to the length when it becomes known.
    SegmentPlan open({Span{5, UINT64_MAX >> 1, 0}}, 100, 10);
    uint32_t w;
    ASSERT_TRUE(open.TakeWhole(&w, &s));
    open.Clip(300);
    EXPECT_EQ(295u, open.Missing());
    open.Shorten(w, 50);  // the answer covered less
    EXPECT_EQ(Pairs({{5, 300}}), Pairs(open.MissingSpans(16)));
    ASSERT_TRUE(open.Take(&id, &s));
    EXPECT_EQ(std::make_pair(uint64_t(50), uint64_t(150)), std::make_pair(s.first, s.end));
}

TEST(SpeedFloor, AverageOverAWindow) {
    struct Step {
        uint64_t at_ms, bytes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"steady above the floor", {{500, 600}, {1000, 600}, {1500, 600}, {2000, 600}}},
        {"a burst, then a drip", {{100, 5000}, {1000, 100}, {2100, 100}}},
        {"silence for a whole window", {{100, 100}, {5000, 0}}},
    };
    const bool want[][4] = {{true, true, true, true}, {true, true, false}, {true, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        zknet::SpeedFloor floor(1000, 1000);
        floor.Start(0);
        for (size_t k = 0; k < cases[i].steps.size(); ++k)
            EXPECT_EQ(want[i][k], floor.Add(cases[i].steps[k].at_ms, cases[i].steps[k].bytes)) << k;
    }
    zknet::SpeedFloor defaults(0, 0);
    EXPECT_EQ(1024u, defaults.min_bytes_per_s());
    EXPECT_EQ(30000u, defaults.window_ms());
}

}  // namespace
