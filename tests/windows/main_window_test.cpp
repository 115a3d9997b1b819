// MainWindow in-process: creation, the progress rule (with the worker's own progress sink), the
// close rules, the worker's outcome messages, the confirmation and failure boxes, hit testing.
// The window is made by the launcher's own creation code; the worker start is recorded instead
// of run (the whole launcher with its real worker is windows_launcher_test's).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "main_window.h"
#include "progress_sink.h"
#include "ui_test_support.h"
#include "update_messages.h"
#include "update_progress.h"
#include "windows_test_support.h"
#include "zk_message_box.h"

using wintest::BoxesOpen;
using wintest::NewestBox;
using wintest::Script;

namespace {

const wchar_t kDownloading[] = L"下载中，请稍候...";
const wchar_t kUpgrading[] = L"升级中，请稍候...";

// An update window whose worker start is recorded: what it was given, and whether it "started".
struct RecordedWindow {
    explicit RecordedWindow(std::wstring notes = L"", std::wstring url = L"u", bool canStart = true)
        : canStart(canStart),
          wnd(std::move(notes), std::move(url),
              [this](const std::wstring& u, HWND w, std::shared_ptr<UpdateControl> c) {
                  ++starts;
                  startedWith = u;
                  startedFor = w;
                  control = std::move(c);
                  return this->canStart;
              }) {}

    bool canStart;
    int starts = 0;
    std::wstring startedWith;
    HWND startedFor = nullptr;
    std::shared_ptr<UpdateControl> control;
    MainWindow wnd;
};

// The toolkit's loop until WM_QUIT; true when the quit came from the window (code 0).
bool RunLoop() {
    MSG msg = {};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!zkui::CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return msg.message == WM_QUIT && msg.wParam == 0;
}

std::wstring Status(HWND h) { return wintest::ControlText(h, L"UpdateState_Label"); }
int BarWidth(HWND h) { return wintest::Manager(h)->FindControl(L"Progress_Label")->GetFixedWidth(); }

// The window posts WM_QUIT when it goes; the next test must not find it in the queue.
void DestroyAndDropQuit(HWND h) {
    ::DestroyWindow(h);
    MSG m;
    ::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::EnsureSkin(); }
};

}  // namespace

TEST_F(MainWindowTest, CreationShowsTheNotesAndStartsTheWorkerOnce) {
    struct Case {
        std::wstring notes, shown;
    } cases[] = {
        {L"A|B|C", L"A\nB\nC"},
        {L"A||C", L"A\n\nC"},
        {L"版本 1.0.3.13 without bars", L"版本 1.0.3.13 without bars"},
        {L"|", L"\n"},
    };
    for (const Case& c : cases) {
        RecordedWindow r(c.notes, L"https://localhost/a b/u.7z?x=1");
        HWND h = CreateUpdateWindow(r.wnd);
        ASSERT_TRUE(h);
        EXPECT_TRUE(wintest::ControlText(h, L"Msg_RichEdit") == c.shown);
        EXPECT_EQ(r.starts, 1);
        EXPECT_TRUE(r.startedWith == L"https://localhost/a b/u.7z?x=1");
        EXPECT_EQ(r.startedFor, h);
        EXPECT_TRUE(r.control);
        wchar_t cls[32] = {}, text[64] = {};
        ::GetClassNameW(h, cls, 32);
        ::GetWindowTextW(h, text, 64);
        EXPECT_STREQ(cls, L"MainWindow");
        EXPECT_STREQ(text, L"Quellar Upgrade Version");
        const LONG style = ::GetWindowLongW(h, GWL_STYLE);
        EXPECT_EQ(style & (WS_THICKFRAME | WS_CAPTION | WS_MAXIMIZEBOX | WS_MINIMIZEBOX), 0);
        RECT rc;
        ::GetWindowRect(h, &rc);
        EXPECT_EQ(rc.right - rc.left, 500);
        EXPECT_EQ(rc.bottom - rc.top, 310);
        EXPECT_TRUE(Status(h) == L"升级中，请稍候...0%");
        EXPECT_EQ(BarWidth(h), 0);
        EXPECT_FALSE(r.wnd.UpdateSucceeded());
        DestroyAndDropQuit(h);
    }
}

// A repair's worker tells what it does where the release notes are; a status the window does not
// know changes nothing.
TEST_F(MainWindowTest, RepairStatusReplacesTheNotes) {
    RecordedWindow r(L"notes");
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    const struct {
        WPARAM status;
        LPARAM files;
        std::wstring shown;
    } cases[] = {
        {kStatusChecking, 0, L"正在检查游戏文件，请稍候……"},
        {kStatusRepairing, 3, L"发现 3 个文件缺失或已损坏，正在修复……"},
        {kStatusIntact, 0, L"游戏文件完好，无需修复。"},
        {99, 0, L"游戏文件完好，无需修复。"},
    };
    for (const auto& c : cases) {
        ::SendMessageW(h, WM_UPDATE_STATUS, c.status, c.files);
        EXPECT_TRUE(wintest::ControlText(h, L"Msg_RichEdit") == c.shown) << c.status;
    }
    EXPECT_TRUE(Status(h) == L"升级中，请稍候...0%");
    DestroyAndDropQuit(h);
}

// The status line and the bar through the worker's messages, one after the other: the
// download's percents with its speed and time left, the speed gone at 100, the installation's
// percents of its bytes written; an impossible pair, or a speed with no download percent to
// follow, changes nothing.
TEST_F(MainWindowTest, ProgressRule) {
    RecordedWindow r;
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    const std::wstring dl = kDownloading, up = kUpgrading, start = L"升级中，请稍候...0%";
    const struct Step {
        UINT message;
        WPARAM w;
        LPARAM l;
        std::wstring shown;
        int bar;
    } steps[] = {
        {WM_UPDATE_RATE, 1000, 5, start, 0},                          // no percent yet
        {WM_UPDATE_PROGRESS, 1, 3, dl + L"33%", 165},
        {WM_UPDATE_PROGRESS, 0, 3, dl + L"0%", 0},
        {WM_UPDATE_PROGRESS, 2, 3, dl + L"66%", 330},
        {WM_UPDATE_PROGRESS, 3, 3, up + L"100%", 500},
        {WM_UPDATE_PROGRESS, 5, 0, up + L"100%", 500},                // size unknown
        {WM_UPDATE_PROGRESS, 4, 3, up + L"100%", 500},                // done above total
        {WM_UPDATE_PROGRESS, 2000000000, 2147483647, dl + L"93%", 465},  // the product needs 64 bits
        {WM_UPDATE_PROGRESS, 1, 1, up + L"100%", 500},
        {WM_UPDATE_PROGRESS, 0, 100, dl + L"0%", 0},
        {WM_UPDATE_RATE, 13002342, 80, dl + L"0%  12.4 MB/s  剩余 1分20秒", 0},
        {WM_UPDATE_PROGRESS, 42, 100, dl + L"42%  12.4 MB/s  剩余 1分20秒", 210},
        {WM_UPDATE_RATE, 524288, 3 * 3600 + 125, dl + L"42%  512 KB/s  剩余 3小时2分", 210},
        {WM_UPDATE_RATE, 700, -1, dl + L"42%  700 B/s", 210},         // time left not known
        {WM_UPDATE_PROGRESS, 5, 0, dl + L"42%  700 B/s", 210},        // impossible pair
        {WM_UPDATE_RATE, 0xFFFFFFFF, 1, dl + L"42%  4.0 GB/s  剩余 1秒", 210},
        {WM_UPDATE_PROGRESS, 100, 100, up + L"100%", 500},
        {WM_UPDATE_RATE, 1000, 5, up + L"100%", 500},                 // after the last byte
        {WM_INSTALL_PROGRESS, 0, 100, up + L"0%", 0},
        {WM_INSTALL_PROGRESS, 37, 100, up + L"37%", 185},
        {WM_UPDATE_RATE, 1000, 5, up + L"37%", 185},                  // the installation has no speed
        {WM_INSTALL_PROGRESS, 101, 100, up + L"37%", 185},            // above 100
        {WM_INSTALL_PROGRESS, 100, 100, up + L"100%", 500},
        // The full package after a delta that did not give the build: a download again.
        {WM_UPDATE_PROGRESS, 3, 100, dl + L"3%", 15},
        {WM_UPDATE_RATE, 2048, 59, dl + L"3%  2.0 KB/s  剩余 59秒", 15},
        {WM_INSTALL_PROGRESS, 1, 100, up + L"1%", 5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.message << std::dec << " " << s.w << " " << s.l);
        const std::wstring before = Status(h);
        const int barBefore = BarWidth(h);
        ::ValidateRect(h, nullptr);
        const LPARAM l = static_cast<LPARAM>(static_cast<std::uint32_t>(s.l));  // as a 32-bit message has it
        EXPECT_EQ(::SendMessageW(h, s.message, s.w, l), 0);
        EXPECT_TRUE(Status(h) == s.shown);
        EXPECT_EQ(BarWidth(h), s.bar);
        // The update only invalidates: drawing waits for WM_PAINT.
        RECT upd;
        if (s.shown != before || s.bar != barBefore) {
            EXPECT_TRUE(::GetUpdateRect(h, &upd, FALSE));
        }
    }
    if (sizeof(WPARAM) == 8) {
        // Only the low 32 bits carry the numbers.
        const WPARAM done = static_cast<WPARAM>((1ull << 32) | 1);
        const LPARAM total = static_cast<LPARAM>((1ull << 32) | 3);
        ::SendMessageW(h, WM_UPDATE_PROGRESS, done, total);
        EXPECT_TRUE(Status(h) == std::wstring(kDownloading) + L"33%");
    }
    DestroyAndDropQuit(h);
}

// The worker's sink and the window together: an archive of 2 GiB or more (up to 2^63 bytes)
// moves the bar like a small one, each step the exact whole percent, never backwards, 100 %
// only once the last byte is in.
TEST_F(MainWindowTest, LargeArchivesShowTheirProgress) {
    const uint64_t GiB = 1ull << 30;
    for (uint64_t total : {GiB, 2 * GiB - 1, 2 * GiB, 3 * GiB, 4 * GiB + 100, 5 * GiB}) {
        SCOPED_TRACE(total);
        RecordedWindow r;
        HWND h = CreateUpdateWindow(r.wnd);
        ASSERT_TRUE(h);
        BindCallback sink(h, [] { return uint64_t(0); });  // no second passes: no speed
        auto report = [&](uint64_t done) {
            ProgressBridge(&sink, done, total);
            MSG m;
            while (::PeekMessageW(&m, h, WM_UPDATE_PROGRESS, WM_UPDATE_PROGRESS, PM_REMOVE)) ::DispatchMessageW(&m);
            return BarWidth(h) / 5;
        };
        int shown = -1;
        for (uint64_t done = 0; done < total; done += total / 97 + 4099) {
            const int percent = report(done);
            EXPECT_EQ(percent, static_cast<int>(done * 100 / total)) << done;
            EXPECT_GE(percent, shown) << done;
            EXPECT_TRUE(Status(h) == kDownloading + std::to_wstring(percent) + L"%");
            shown = percent;
        }
        EXPECT_EQ(report(total - 1), 99);
        EXPECT_EQ(report(total), 100);
        EXPECT_TRUE(Status(h) == std::wstring(kUpgrading) + L"100%");
        DestroyAndDropQuit(h);
    }
}

static uint64_t g_nowMs = 0;

// The worker's own sink and the window together: no speed in the first second, then the one
// the sink measured from the 64-bit counts, gone with the last byte.
TEST_F(MainWindowTest, SpeedFromTheWorkersSink) {
    RecordedWindow r;
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    g_nowMs = 0;
    BindCallback sink(h, [] { return g_nowMs; });
    const uint64_t total = 6000000000ull;
    const struct {
        uint64_t done, ms;
        std::wstring shown;
    } steps[] = {
        {0, 0, std::wstring(kDownloading) + L"0%"},
        {13002342, 500, std::wstring(kDownloading) + L"0%"},
        {26004684, 1000, std::wstring(kDownloading) + L"0%  24.8 MB/s  剩余 3分50秒"},
        {3000000000ull, 1500, std::wstring(kDownloading) + L"50%  24.8 MB/s  剩余 3分50秒"},
        {total, 2000, std::wstring(kUpgrading) + L"100%"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ms);
        g_nowMs = s.ms;
        ProgressBridge(&sink, s.done, total);
        MSG m;
        while (::PeekMessageW(&m, h, WM_APP, WM_APP + 0xFF, PM_REMOVE)) ::DispatchMessageW(&m);
        EXPECT_TRUE(Status(h) == s.shown);
    }
    DestroyAndDropQuit(h);
}

// The speed and the time left as the status line writes them: units of 1024 chosen after
// rounding, one decimal below 100 of a unit, the three shapes of the time left.
TEST(StatusText, SpeedAndTimeLeft) {
    const uint64_t K = 1024, M = K * K, G = M * K;
    const struct {
        uint64_t rate;
        const wchar_t* shown;
    } rates[] = {
        {0, L"0 B/s"},
        {1023, L"1023 B/s"},
        {K, L"1.0 KB/s"},
        {K + K / 2, L"1.5 KB/s"},
        {99 * K + 972, L"99.9 KB/s"},
        {99 * K + 1000, L"100 KB/s"},   // 99.98 rounds up: no decimal at 100
        {512 * K, L"512 KB/s"},
        {M - 300, L"1.0 MB/s"},         // 1023.7 KB/s: not "1024 KB/s"
        {M, L"1.0 MB/s"},
        {13002342, L"12.4 MB/s"},
        {1023 * M, L"1023 MB/s"},
        {G, L"1.0 GB/s"},
        {0xFFFFFFFFull, L"4.0 GB/s"},   // the most the message carries
        {5000 * G, L"5000 GB/s"},
        {~0ull, L"17179869184 GB/s"},   // no overflow in the rounding
    };
    for (const auto& c : rates) EXPECT_TRUE(RateText(c.rate) == c.shown) << c.rate;
    const struct {
        uint64_t seconds;
        const wchar_t* shown;
    } times[] = {
        {0, L"剩余 0秒"},
        {59, L"剩余 59秒"},
        {60, L"剩余 1分0秒"},
        {80, L"剩余 1分20秒"},
        {3599, L"剩余 59分59秒"},
        {3600, L"剩余 1小时0分"},
        {7199, L"剩余 1小时59分"},
        {0x7FFFFFFF, L"剩余 596523小时14分"},
    };
    for (const auto& c : times) EXPECT_TRUE(TimeLeftText(c.seconds) == c.shown) << c.seconds;
    EXPECT_TRUE(RateSuffix(13002342, 80) == L"  12.4 MB/s  剩余 1分20秒");
    EXPECT_TRUE(RateSuffix(700, -1) == L"  700 B/s");
}

// Sizes in the same units, rounded up for what is needed and down for what is free, so that the
// box never shows a need the free space seems to meet.
TEST(StatusText, Sizes) {
    const uint64_t K = 1024, M = K * K, G = M * K, T = G * K;
    const struct {
        uint64_t bytes;
        const wchar_t* up;
        const wchar_t* down;
    } sizes[] = {
        {0, L"0 B", L"0 B"},
        {1023, L"1023 B", L"1023 B"},
        {K, L"1.0 KB", L"1.0 KB"},
        {K + 1, L"1.1 KB", L"1.0 KB"},
        {100 * K - 1, L"100 KB", L"99.9 KB"},
        {M - 1, L"1.0 MB", L"1023 KB"},
        {M + M / 2, L"1.5 MB", L"1.5 MB"},
        {G + 1, L"1.1 GB", L"1.0 GB"},
        {5 * T, L"5.0 TB", L"5.0 TB"},
        {~0ull, L"16777216 TB", L"16777215 TB"},
    };
    for (const auto& c : sizes) {
        EXPECT_TRUE(SizeText(c.bytes, true) == c.up) << c.bytes;
        EXPECT_TRUE(SizeText(c.bytes, false) == c.down) << c.bytes;
    }
    EXPECT_TRUE(DiskFullText(G + 1, G - 1) == L"磁盘空间不足：需要 1.1 GB，可用 1023 MB。请清理磁盘后重试。");
}

// A download that stops sending shows no stale speed: without a new one for three seconds the
// line goes back to the percent alone, and the next speed brings it back.
TEST_F(MainWindowTest, StaleSpeedLeavesTheStatusLine) {
    RecordedWindow r;
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    const std::wstring shown = std::wstring(kDownloading) + L"10%";
    ::SendMessageW(h, WM_UPDATE_PROGRESS, 10, 100);
    ::SendMessageW(h, WM_UPDATE_RATE, 2048, 30);
    uitest::Pump(2000);
    EXPECT_TRUE(Status(h) == shown + L"  2.0 KB/s  剩余 30秒");
    EXPECT_TRUE(uitest::PumpUntil([&] { return Status(h) == shown; }, 3000));
    ::SendMessageW(h, WM_UPDATE_RATE, 4096, 14);
    EXPECT_TRUE(Status(h) == shown + L"  4.0 KB/s  剩余 14秒");
    DestroyAndDropQuit(h);
}

TEST_F(MainWindowTest, ProgressPixelsAndScreenshot) {
    RecordedWindow r(L"Zorvik 1.0.3.13|新地图：雪山|修复若干问题");
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    ::PostMessageW(h, WM_UPDATE_PROGRESS, 512, 1024);
    ::PostMessageW(h, WM_UPDATE_RATE, 13002342, 80);
    uitest::Pump(300);
    EXPECT_TRUE(Status(h) == std::wstring(kDownloading) + L"50%  12.4 MB/s  剩余 1分20秒");
    uitest::Pixels px = uitest::Render(*wintest::Manager(h));
    ASSERT_EQ(px.width, 500);
    EXPECT_EQ(uitest::Hex(px.At(2, 274)), "#2BA2F9");
    EXPECT_EQ(uitest::Hex(px.At(249, 275)), "#2BA2F9");
    EXPECT_EQ(uitest::Hex(px.At(250, 275)), "#1E2938");
    EXPECT_EQ(uitest::Hex(px.At(498, 275)), "#1E2938");
    EXPECT_TRUE(wintest::SaveShot(h, L"main_progress_50.png"));
    DestroyAndDropQuit(h);
}

TEST_F(MainWindowTest, CloseRequestsAreIgnoredWhileUpdating) {
    RecordedWindow r;
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    ::PostMessageW(h, WM_CLOSE, 0, 0);
    ::PostMessageW(h, WM_CLOSE, 1, 0);
    ::PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4, the system menu, the taskbar
    ::PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    ::SendMessageW(h, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    uitest::Pump(300);
    EXPECT_TRUE(::IsWindow(h));
    EXPECT_FALSE(::IsZoomed(h));
    EXPECT_TRUE(wintest::ThreadWindows(L"MessageBox").empty());
    MSG m;
    EXPECT_FALSE(::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // Then the update finishes: the window closes by itself, with success.
    ::PostMessageW(h, WM_UPDATE_FINISHED, 0, 0);
    EXPECT_TRUE(RunLoop());
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_TRUE(r.wnd.UpdateSucceeded());
}

TEST_F(MainWindowTest, CloseButtonAsksCancelContinuesOkLeaves) {
    RecordedWindow r;
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    bool disabled = false;
    std::wstring title, content, behind;
    bool cancelShown = false;
    Script s;
    s.Then([] { return true; }, [&] { wintest::ClickControl(h, L"MainWindow_Close_Btn"); })
        .Then(BoxesOpen(1),
              [&] {
                  HWND b = NewestBox();
                  disabled = !::IsWindowEnabled(h);
                  title = wintest::ControlText(b, L"Title_Label");
                  content = wintest::ControlText(b, L"Content_Label");
                  cancelShown = wintest::Manager(b)->FindControl(L"Cancel_Btn")->IsVisible();
                  wintest::SaveShot(b, L"main_confirm.png");
                  // Progress keeps moving behind the confirmation.
                  ::PostMessageW(h, WM_UPDATE_PROGRESS, 1, 4);
              })
        .Then([&] { return Status(h) == std::wstring(kDownloading) + L"25%"; },
              [&] {
                  behind = Status(h);
                  wintest::ClickControl(NewestBox(), L"Cancel_Btn");
              })
        .Then([&] { return BoxesOpen(0)() && ::IsWindowEnabled(h); },
              [&] {
                  EXPECT_TRUE(::IsWindow(h));
                  wintest::ClickControl(h, L"MainWindow_Close_Btn");
              })
        .Then(BoxesOpen(1), [&] { wintest::ClickControl(NewestBox(), L"OK_Btn"); });
    s.Start();
    EXPECT_TRUE(RunLoop());
    EXPECT_TRUE(s.Done());
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(title == L"提示");
    EXPECT_TRUE(content == L"升级尚未完成，确定退出？");
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(r.wnd.UpdateSucceeded());
}

TEST_F(MainWindowTest, FinishingWhileTheConfirmationIsOpenClosesBoth) {
    RecordedWindow r;
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    Script s;
    s.Then([] { return true; }, [&] { wintest::ClickControl(h, L"MainWindow_Close_Btn"); })
        .Then(BoxesOpen(1), [&] { ::PostMessageW(h, WM_UPDATE_FINISHED, 0, 0); });
    s.Start();
    EXPECT_TRUE(RunLoop());
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_TRUE(wintest::ThreadWindows(L"MessageBox").empty());
    EXPECT_TRUE(r.wnd.UpdateSucceeded());
}

// A quit confirmed once the worker is installing: the window hides at once but lives on until
// the worker has taken the installation back and sent its one final message, which then closes
// it without a box. Leaving never counts as success, not even when the worker finished before
// it saw the stop (the installation is then whole and new; the next start finds it up to date).
TEST_F(MainWindowTest, QuitWhileInstallingWaitsForTheWorker) {
    for (UINT final : {static_cast<UINT>(WM_EXTRACT_FAILED), static_cast<UINT>(WM_UPDATE_FINISHED)}) {
        SCOPED_TRACE(final);
        RecordedWindow r;
        HWND h = CreateUpdateWindow(r.wnd);
        ASSERT_TRUE(h);
        ASSERT_TRUE(r.control->BeginInstall());  // as the worker does once the archive is in
        bool waited = false, stopAsked = false;
        Script s;
        s.Then([] { return true; }, [&] { wintest::ClickControl(h, L"MainWindow_Close_Btn"); })
            .Then(BoxesOpen(1), [&] { wintest::ClickControl(NewestBox(), L"OK_Btn"); })
            .Then([&] { return BoxesOpen(0)() && !::IsWindowVisible(h); },
                  [&] {
                      stopAsked = r.control->StopRequested();
                      // Close requests of every kind change nothing while the worker runs.
                      ::PostMessageW(h, WM_CLOSE, 1, 0);
                      ::PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                  })
            .Then([] { return true; },
                  [&] {
                      waited = ::IsWindow(h) != FALSE;
                      ::PostMessageW(h, final, 0, 0);
                  })
            // A watchdog: a box would hold the window open, this step would time out and end the
            // loop with another code.
            .Then([&] { return !::IsWindow(h); }, [] {});
        s.Start();
        EXPECT_TRUE(RunLoop());
        EXPECT_TRUE(stopAsked);
        EXPECT_TRUE(waited);
        EXPECT_FALSE(r.wnd.UpdateSucceeded());
    }
}

// The volume's lack of room comes first (WM_DISK_FULL, sent): the failed download's box then
// says so instead of sending the player to a manual download, and only that box shows.
TEST_F(MainWindowTest, FailureMessagesShowTheirBoxThenClose) {
    const DiskRoom room{(3ull << 30) + (1u << 20), 700u << 20};
    struct Case {
        UINT msg;
        const wchar_t* text;
        const char* answer;
        const DiskRoom* room;
    } cases[] = {
        {WM_DOWNLOAD_FAILED, L"下载失败，请手动下载安装最新版本Zorvik！", "OK", nullptr},
        {WM_DOWNLOAD_FAILED, L"下载失败，请手动下载安装最新版本Zorvik！", "Escape", nullptr},
        {WM_EXTRACT_FAILED, L"解压缩失败，请手动下载安装最新版本Zorvik！", "Cancel", nullptr},
        {WM_EXTRACT_FAILED, L"解压缩失败，请手动下载安装最新版本Zorvik！", "close", nullptr},
        {WM_DOWNLOAD_FAILED, L"磁盘空间不足：需要 3.1 GB，可用 700 MB。请清理磁盘后重试。", "OK", &room},
        {WM_DOWNLOAD_FAILED, L"磁盘空间不足：需要 3.1 GB，可用 700 MB。请清理磁盘后重试。", "close", &room},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        RecordedWindow r;
        HWND h = CreateUpdateWindow(r.wnd);
        ASSERT_TRUE(h);
        std::wstring title, content;
        Script s;
        std::thread worker;
        s.Then([] { return true; },
               [&] {
                   if (!c.room) {
                       ::PostMessageW(h, c.msg, 0, 0);
                       return;
                   }
                   // From the worker's thread, as the worker sends it.
                   worker = std::thread([&] {
                       ::SendMessageW(h, WM_DISK_FULL, 0, reinterpret_cast<LPARAM>(c.room));
                       ::PostMessageW(h, c.msg, 0, 0);
                   });
               })
            .Then(BoxesOpen(1), [&] {
                HWND b = NewestBox();
                title = wintest::ControlText(b, L"Title_Label");
                content = wintest::ControlText(b, L"Content_Label");
                const std::string a = c.answer;
                if (a == "OK") wintest::ClickControl(b, L"OK_Btn");
                if (a == "Cancel") wintest::ClickControl(b, L"Cancel_Btn");
                if (a == "close") wintest::ClickControl(b, L"MessageBox_Close_Btn");
                if (a == "Escape") ::PostMessageW(b, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            });
        s.Start();
        EXPECT_TRUE(RunLoop());
        if (worker.joinable()) worker.join();
        EXPECT_FALSE(::IsWindow(h));
        EXPECT_TRUE(title == L"提示");
        EXPECT_TRUE(content == c.text);
        EXPECT_FALSE(r.wnd.UpdateSucceeded());
    }
}

// A held file, sent by the worker from its own thread: the box names the file and its holder and
// asks to close it and retry. OK asks the worker to look again; Cancel (or closing the box) gives
// up, and the worker's failure that follows closes the window without a second box.
TEST_F(MainWindowTest, HeldFileBoxAsksToCloseTheHolderAndRetry) {
    const struct {
        const char* answer;
        LRESULT result;
    } cases[] = {{"OK", IDOK}, {"Cancel", IDCANCEL}, {"close", IDCANCEL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        RecordedWindow r;
        HWND h = CreateUpdateWindow(r.wnd);
        ASSERT_TRUE(h);
        std::wstring content;
        LRESULT result = -1;
        std::thread worker;
        Script s;
        s.Then([] { return true; },
               [&] {
                   worker = std::thread([&] {
                       const HeldFile held{L"data\\x.pak", L"Pak Viewer"};
                       result = ::SendMessageW(h, WM_FILE_HELD, 0, reinterpret_cast<LPARAM>(&held));
                       ::PostMessageW(h, result == IDOK ? WM_UPDATE_FINISHED : WM_EXTRACT_FAILED, 0, 0);
                   });
               })
            .Then(BoxesOpen(1),
                  [&] {
                      HWND b = NewestBox();
                      content = wintest::ControlText(b, L"Content_Label");
                      const std::string a = c.answer;
                      if (a == "OK") wintest::ClickControl(b, L"OK_Btn");
                      if (a == "Cancel") wintest::ClickControl(b, L"Cancel_Btn");
                      if (a == "close") wintest::ClickControl(b, L"MessageBox_Close_Btn");
                  })
            // A second box would hold the window open and this step would time out.
            .Then([&] { return !::IsWindow(h); }, [] {});
        s.Start();
        EXPECT_TRUE(RunLoop());
        worker.join();
        EXPECT_TRUE(content == L"文件“data\\x.pak”正被 Pak Viewer 使用。请关闭该程序后点击“确定”重试。");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(r.wnd.UpdateSucceeded(), c.result == IDOK);
    }
}

// Once the player has left, a held file gets no box: the worker gives up at once.
TEST_F(MainWindowTest, HeldFileAfterLeavingGivesUpWithoutABox) {
    RecordedWindow r;
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    ASSERT_TRUE(r.control->BeginInstall());
    LRESULT result = -1;
    Script s;
    s.Then([] { return true; }, [&] { wintest::ClickControl(h, L"MainWindow_Close_Btn"); })
        .Then(BoxesOpen(1), [&] { wintest::ClickControl(NewestBox(), L"OK_Btn"); })
        .Then([&] { return BoxesOpen(0)() && !::IsWindowVisible(h); },
              [&] {
                  const HeldFile held{L"a.pak", L"another program"};
                  result = ::SendMessageW(h, WM_FILE_HELD, 0, reinterpret_cast<LPARAM>(&held));
                  ::PostMessageW(h, WM_EXTRACT_FAILED, 0, 0);
              })
        .Then([&] { return !::IsWindow(h); }, [] {});
    s.Start();
    EXPECT_TRUE(RunLoop());
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(r.wnd.UpdateSucceeded());
}

TEST_F(MainWindowTest, AWorkerThatCannotStartEndsAsAFailedDownload) {
    RecordedWindow r(L"", L"u", false);
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    std::wstring content;
    Script s;
    s.Then(BoxesOpen(1), [&] {
        content = wintest::ControlText(NewestBox(), L"Content_Label");
        wintest::ClickControl(NewestBox(), L"OK_Btn");
    });
    s.Start();
    EXPECT_TRUE(RunLoop());
    EXPECT_TRUE(content == L"下载失败，请手动下载安装最新版本Zorvik！");
    EXPECT_FALSE(r.wnd.UpdateSucceeded());
}

TEST_F(MainWindowTest, HitTestDragsTheStripButNotTheCloseButton) {
    RecordedWindow r;
    HWND h = CreateUpdateWindow(r.wnd);
    ASSERT_TRUE(h);
    wintest::Manager(h)->UpdateLayout();
    struct Case {
        POINT at;
        LRESULT hit;
    } cases[] = {
        {{15, 15}, HTCAPTION},    // logo
        {{100, 18}, HTCAPTION},   // title text
        {{2, 35}, HTCAPTION},     // empty strip
        {{482, 18}, HTCLIENT},    // close button
        {{250, 36}, HTCLIENT},    // below the strip
        {{100, 120}, HTCLIENT},   // release notes
        {{250, 275}, HTCLIENT},   // progress bar
    };
    for (const Case& c : cases) {
        POINT p = c.at;
        ::ClientToScreen(h, &p);
        EXPECT_EQ(::SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), c.hit) << c.at.x << "," << c.at.y;
    }
    DestroyAndDropQuit(h);
}
