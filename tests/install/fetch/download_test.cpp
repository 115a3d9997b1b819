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

TEST(ProgressBridge, PostsWholePercents) {
    RecordingWindow w;
    BindCallback sink(w.hwnd());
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

// A long download reaches the window as whole-percent steps, not as one message per 8 KiB, and
// still starts at 0 and ends at 100.
TEST(ProgressBridge, CoalescesToVisibleSteps) {
    RecordingWindow w;
    BindCallback sink(w.hwnd());
    const uint64_t total = 100ull << 20;
    for (uint64_t done = 0; done < total; done += 8192) ProgressBridge(&sink, done, total);
    ProgressBridge(&sink, total, total);
    std::vector<Posted> posted = w.Collect();
    ASSERT_GE(posted.size(), 100u);
    EXPECT_LE(posted.size(), 102u);
    EXPECT_EQ(posted.front().wParam, 0u);
    EXPECT_EQ(posted.back().wParam, 100u);
    int shown = -1;
    for (const Posted& p : posted) {
        const int percent = static_cast<int>(p.wParam);
        EXPECT_EQ(p.lParam, 100);
        EXPECT_GE(percent, shown);
        EXPECT_LE(percent - shown, 1) << "a visible step was skipped";
        shown = percent;
    }
}

}  // namespace
