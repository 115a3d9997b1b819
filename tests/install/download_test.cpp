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
    ASSERT_TRUE(DownloadArchive(Url(L"lzma2.7z"), target, BindCallback(w.hwnd())));
    EXPECT_EQ(zktest::ReadFileBytes(target), zktest::ReadFileBytes(Archives() + L"lzma2.7z"));
    std::vector<Posted> posted = w.Collect();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front().wParam, 0u);
    EXPECT_EQ(posted.back().wParam, static_cast<WPARAM>(posted.back().lParam));
}

TEST(DownloadArchive, FailuresReturnFalse) {
    std::wstring base = FreshFolder(L"dl_fail");
    RecordingWindow w;
    EXPECT_FALSE(DownloadArchive(Url(L"missing.7z"), base + L"\\m.7z", BindCallback(w.hwnd())));
    std::wstring http = L"http://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) + L"/install/lzma2.7z";
    EXPECT_FALSE(DownloadArchive(http, base + L"\\h\\h.7z", BindCallback(w.hwnd())));
    EXPECT_FALSE(PathExists(base + L"\\h"));  // refused before anything was made
}

// Progress values are cut to their low 32 bits.
TEST(ProgressBridge, PostsLow32Bits) {
    RecordingWindow w;
    BindCallback sink(w.hwnd());
    ProgressBridge(&sink, 5000000000ull, 6000000000ull);
    ProgressBridge(&sink, 0, 0);
    std::vector<Posted> posted = w.Collect();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_UPDATE_PROGRESS));
    EXPECT_EQ(posted[0].wParam, 705032704u);
    EXPECT_EQ(posted[0].lParam, 1705032704);
    EXPECT_EQ(posted[1].wParam, 0u);
    EXPECT_EQ(posted[1].lParam, 0);
}

// A long download reaches the window as whole-percent steps, not as one message per 8 KiB, and
// still starts at (0, total) and ends at (total, total).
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
    EXPECT_EQ(posted.back().wParam, static_cast<WPARAM>(total));
    int shown = -1;
    for (const Posted& p : posted) {
        int percent = static_cast<int>(static_cast<uint64_t>(p.wParam) * 100 / total);
        EXPECT_GE(percent, shown);
        EXPECT_LE(percent - shown, 2) << "a visible step was skipped";
        shown = percent;
    }
}

}  // namespace
