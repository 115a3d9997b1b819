// The download step: folder creation, progress messages, the refusals.
#include <gtest/gtest.h>

#include "download_archive.h"
#include "fs_helpers.h"
#include "install_test_util.h"
#include "worker_harness.h"

using namespace insttest;

namespace {

std::wstring Url(const std::wstring& name) {
    return L"https://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) + L"/install/" + name;
}

TEST(DownloadArchive, CreatesMissingFoldersAndReportsProgress) {
    std::wstring base = FreshFolder(L"dl");
    std::wstring target = base + L"\\one\\two\\a.7z";
    RecordingWindow w;
    ASSERT_TRUE(DownloadArchive(Url(L"lzma2.7z"), target, BindCallback(w.hwnd())).ok());
    EXPECT_EQ(zktest::ReadFileBytes(target), zktest::ReadFileBytes(Archives() + L"lzma2.7z"));
    std::vector<Posted> posted = w.Collect();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front().wParam, 0u);
    EXPECT_EQ(posted.back().wParam, static_cast<WPARAM>(posted.back().lParam));
}

// A failure says where and why: the step, zk_net's result or the system's error, and what it
// was about.
TEST(DownloadArchive, FailuresCarryTheirCause) {
    std::wstring base = FreshFolder(L"dl_fail");
    RecordingWindow w;
    const UpdateResult missing = DownloadArchive(Url(L"missing.7z"), base + L"\\m.7z", BindCallback(w.hwnd()));
    EXPECT_EQ(missing.step, UpdateStep::kRequest);
    EXPECT_EQ(missing.kind, CodeKind::kNet);
    EXPECT_EQ(missing.code, 404);
    EXPECT_EQ(missing.path, Url(L"missing.7z"));
    std::wstring http = L"http://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) + L"/install/lzma2.7z";
    EXPECT_EQ(DownloadArchive(http, base + L"\\h\\h.7z", BindCallback(w.hwnd())).step, UpdateStep::kArchiveUrl);
    EXPECT_FALSE(PathExists(base + L"\\h"));  // refused before anything was made
    ExpectedArchive wrong;
    wrong.Size = 10;
    const UpdateResult large = DownloadArchive(Url(L"lzma2.7z"), base + L"\\l.7z", BindCallback(w.hwnd()), wrong);
    EXPECT_EQ(large.step, UpdateStep::kTooLarge);
    wrong.Size = zktest::ReadFileBytes(Archives() + L"lzma2.7z").size();
    wrong.Sha256 = std::string(64, '0');
    const UpdateResult other = DownloadArchive(Url(L"lzma2.7z"), base + L"\\o.7z", BindCallback(w.hwnd()), wrong);
    EXPECT_EQ(other.step, UpdateStep::kArchiveCheck);
    EXPECT_EQ(other.path, base + L"\\o.7z");
    EXPECT_EQ(FinalMessage(missing), static_cast<UINT>(WM_DOWNLOAD_FAILED));
    EXPECT_EQ(FinalMessage(UpdateResult::Done()), static_cast<UINT>(WM_UPDATE_FINISHED));
    EXPECT_EQ(FinalMessage(UpdateResult::Failed(UpdateStep::kMove)), static_cast<UINT>(WM_EXTRACT_FAILED));
}

// The whole percent from 64-bit counts, exact where done * 100 fits 64 bits, within a percent
// above; 100 only for the last byte, nothing for a pair that says nothing.
TEST(ProgressBridge, WholePercentOfAnySize) {
    const uint64_t top = 1ull << 63;
    struct Case {
        uint64_t done, total;
        int percent;
    } cases[] = {
        {0, 0, -1},                        // size unknown
        {5, 4, -1},                        // more than the whole
        {0, 1, 0},           {1, 3, 33},          {3, 3, 100},
        {5000000000ull, 6000000000ull, 83},     // above 2^32: no cut to the low bits
        {(1ull << 31) - 1, 1ull << 31, 99},
        {top / 2, top, 50},  {top - 1, top, 99},  {top, top, 100},
        {~0ull - 1, ~0ull, 99},
    };
    for (const Case& c : cases) EXPECT_EQ(WholePercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
    // Rising with done across the point where the computation changes.
    const uint64_t total = ~0ull / 100 + 1000;
    int last = 0;
    for (uint64_t done = 0; done <= total; done += total / 1000 + 1) {
        const int p = WholePercent(done, total);
        EXPECT_GE(p, last) << done;
        last = p;
    }
}

uint64_t Frozen() { return 0; }

TEST(ProgressBridge, PostsWholePercents) {
    RecordingWindow w;
    BindCallback sink(w.hwnd(), &Frozen);
    ProgressBridge(&sink, 0, 0);
    ProgressBridge(&sink, 5000000000ull, 6000000000ull);
    ProgressBridge(&sink, 6000000000ull, 6000000000ull);
    std::vector<Posted> posted = w.Collect();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_UPDATE_PROGRESS));
    EXPECT_EQ(posted[0].wParam, 0u);
    EXPECT_EQ(posted[0].lParam, 0);
    EXPECT_EQ(posted[1].wParam, 83u);
    EXPECT_EQ(posted[1].lParam, 100);
    EXPECT_EQ(posted[2].wParam, 100u);
    EXPECT_EQ(posted[2].lParam, 100);
}

// The test's own clock: what the sinks below read as the time.
uint64_t g_nowMs = 0;
uint64_t TestClock() { return g_nowMs; }

// A long download reaches the window as whole-percent steps, not as one message per 8 KiB, and
// still starts at 0 and ends at 100; its speed once a second, from the second second on.
TEST(ProgressBridge, CoalescesToVisibleSteps) {
    RecordingWindow w;
    g_nowMs = 0;
    BindCallback sink(w.hwnd(), &TestClock);
    const uint64_t total = 100ull << 20;
    // 8 KiB a millisecond: 12.8 s in all.
    for (uint64_t done = 0; done < total; done += 8192, ++g_nowMs) ProgressBridge(&sink, done, total);
    ProgressBridge(&sink, total, total);
    std::vector<Posted> posted = w.Collect();
    std::vector<Posted> percents, rates;
    for (const Posted& p : posted) (p.message == WM_UPDATE_RATE ? rates : percents).push_back(p);
    ASSERT_GE(percents.size(), 100u);
    EXPECT_LE(percents.size(), 102u);
    EXPECT_EQ(percents.front().wParam, 0u);
    EXPECT_EQ(percents.back().wParam, 100u);
    int shown = -1;
    for (const Posted& p : percents) {
        const int percent = static_cast<int>(p.wParam);
        EXPECT_EQ(p.message, static_cast<UINT>(WM_UPDATE_PROGRESS));
        EXPECT_EQ(p.lParam, 100);
        EXPECT_GE(percent, shown);
        EXPECT_LE(percent - shown, 1) << "a visible step was skipped";
        shown = percent;
    }
    // Seconds 1 to 12 (the last byte comes at 12.8 s: nothing after it).
    ASSERT_EQ(rates.size(), 12u);
    for (size_t i = 0; i < rates.size(); ++i) {
        EXPECT_EQ(rates[i].wParam, 8192000u);
        EXPECT_EQ(rates[i].lParam, static_cast<LPARAM>((total - 8192000 * (i + 1) + 8191999) / 8192000)) << i;
    }
    EXPECT_EQ(posted.back().message, static_cast<UINT>(WM_UPDATE_PROGRESS));
}

// What the speed message carries: the 64-bit estimate cut to the message's 32 bits, the time
// left -1 when not known, and nothing while the size is unknown.
TEST(ProgressBridge, SpeedMessage) {
    const uint64_t G = 1ull << 30;
    const struct {
        const char* name;
        uint64_t total, perSecond;  // one report a second
        WPARAM rate;
        LPARAM left;
    } cases[] = {
        {"plain", 100 << 20, 1 << 20, 1u << 20, 99},
        {"faster than 4 GiB/s", 100 * G, 8 * G, 0xFFFFFFFFu, 12},
        {"longer than 2^31 seconds", 1ull << 62, 1000, 1000, 0x7FFFFFFF},
        {"size not known", 0, 1 << 20, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWindow w;
        g_nowMs = 0;
        BindCallback sink(w.hwnd(), &TestClock);
        ProgressBridge(&sink, 0, c.total);
        g_nowMs = 1000;
        ProgressBridge(&sink, c.perSecond, c.total);
        std::vector<Posted> rates;
        for (const Posted& p : w.Collect())
            if (p.message == WM_UPDATE_RATE) rates.push_back(p);
        if (c.total == 0) {
            EXPECT_TRUE(rates.empty());
            continue;
        }
        ASSERT_EQ(rates.size(), 1u);
        EXPECT_EQ(rates[0].wParam, c.rate);
        EXPECT_EQ(rates[0].lParam, c.left);
    }
}

// The installation's percents: each whole percent once, never back, nothing for a pair that says
// nothing; a new installation (a second archive) starts again from 0.
TEST(InstallProgress, PostsRisingWholePercents) {
    RecordingWindow w;
    {
        InstallProgress progress(w.hwnd());
        const uint64_t reports[][2] = {{0, 1}, {0, 6000000000ull}, {59999999, 6000000000ull}, {60000000, 6000000000ull},
                                       {5, 0},  {30000000, 6000000000ull}, {5000000000ull, 6000000000ull},
                                       {7000000000ull, 6000000000ull}, {6000000000ull, 6000000000ull}};
        for (const auto& r : reports) progress.Report(r[0], r[1]);
    }
    InstallProgress again(w.hwnd());
    again.Report(0, 1);
    std::vector<WPARAM> shown;
    for (const Posted& p : w.Collect()) {
        EXPECT_EQ(p.message, static_cast<UINT>(WM_INSTALL_PROGRESS));
        EXPECT_EQ(p.lParam, 100);
        shown.push_back(p.wParam);
    }
    EXPECT_EQ(shown, (std::vector<WPARAM>{0, 1, 83, 100, 0}));
}

}  // namespace
