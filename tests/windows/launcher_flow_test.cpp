// ZorvikLauncher.exe as a whole, with its windows: a scratch installation, the manifest and
// 7-Zip archives served by the launcher tests' nginx (the test build's update host), the
// launcher's windows watched from outside (class, owner, size, pixels read off the screen)
// and answered with the mouse messages a click produces.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "launch_helpers.h"
#include "test_env.h"
#include "ui_test_support.h"

namespace {

// The installed version and the offered one differ only in the last part, 12 against 13, so the
// whole number has to be compared for an update to be seen.
const char kOld[] = "1.0.3.12";
const char kNew[] = "1.0.3.13";
const wchar_t kLeftover[] = L"DEA604F6-ACB2-4777-9BF1-0D118C0B6976";

struct Window {
    HWND hwnd;
    std::wstring cls;
};

// Travels through EnumWindows as its LPARAM: the process id goes in, the matching windows come
// out.
struct Found {
    DWORD pid;
    std::vector<Window> windows;
};

// Returns TRUE for windows it skips as well, since FALSE would end the enumeration. Hidden windows
// are left out, so helpers the user never sees do not count as launcher windows.
BOOL CALLBACK CollectWindows(HWND wnd, LPARAM lp) {
    auto* f = reinterpret_cast<Found*>(lp);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    if (pid != f->pid || !::IsWindowVisible(wnd)) return TRUE;
    wchar_t cls[64] = {};
    ::GetClassNameW(wnd, cls, 64);
    f->windows.push_back({wnd, cls});
    return TRUE;
}

// EnumWindows returns only after the last callback, so the local Found may be passed by address.
// The list is a snapshot; a window in it can be gone a moment later.
std::vector<Window> WindowsOf(DWORD pid) {
    Found f{pid, {}};
    ::EnumWindows(CollectWindows, reinterpret_cast<LPARAM>(&f));
    return f.windows;
}

// Null means that no such window is visible yet, which is normal while polling; callers simply try
// again on the next round.
HWND FindOf(DWORD pid, const wchar_t* cls) {
    for (const Window& w : WindowsOf(pid)) {
        if (w.cls == cls) return w.hwnd;
    }
    return nullptr;
}

// The window's pixels as they are on the screen.
uitest::Pixels Capture(HWND wnd) {
    uitest::Pixels px;
    RECT r;
    // The launcher may close the window between finding and capturing it. The picture then stays
    // empty, and a caller that polls must check the size before reading pixels.
    if (!::GetWindowRect(wnd, &r)) return px;
    px.width = r.right - r.left;
    px.height = r.bottom - r.top;
    // Copied from the screen rather than from the window, so anything lying on top of the window
    // would be in the picture.
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = px.width;
    // A negative height makes the rows run from top to bottom, the order in which the pixels are
    // copied out below.
    bi.bmiHeader.biHeight = -px.height;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding, so width times height values cover the whole
    // picture.
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = ::CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The previous bitmap is kept to be selected back before the clean-up, because GDI does not
    // delete a bitmap that is still selected into a device context.
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, px.width, px.height, screen, r.left, r.top, SRCCOPY);
    // The bits belong to the bitmap and vanish with it, so they are copied before it is deleted.
    px.data.assign(static_cast<const std::uint32_t*>(bits),
                   static_cast<const std::uint32_t*>(bits) + px.width * px.height);
    ::SelectObject(mem, old);
    ::DeleteObject(bmp);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return px;
}

// Posted, not sent, so the test does not block on the launcher's thread while a click is handled.
// The position is in client coordinates.
void Click(HWND wnd, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    ::PostMessageW(wnd, WM_MOUSEMOVE, 0, at);
    ::PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(wnd, WM_LBUTTONUP, 0, at);
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring TempLeftover() {
    wchar_t tmp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, tmp);
    return std::wstring(tmp) + kLeftover;
}

// A test calls Serve, then Start, then Wait, then Client. The manifest must be in place before the
// launcher starts, and Wait closes the process handles, so each Start is followed by one Wait.
class LauncherFlow : public ::testing::Test {
protected:
    void SetUp() override {
        inst_ = zktest::FreshFolder("inst");
        const std::wstring own = zktest::OwnFolder();
        ASSERT_TRUE(::CopyFileW((own + L"ZorvikLauncher.exe").c_str(), (inst_ + L"ZorvikLauncher.exe").c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW((own + L"zk_net.dll").c_str(), (inst_ + L"zk_net.dll").c_str(), FALSE));
        // The demo client takes the real client's name. It leaves a record in the installation
        // folder, from which the tests learn whether it was started and what it found.
        ASSERT_TRUE(::CopyFileW((own + L"ZorvikDemoClient.exe").c_str(), (inst_ + L"Zorvik.exe").c_str(), FALSE));
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"versionConfig.dat", kOld));
        ASSERT_TRUE(::CreateDirectoryW((inst_ + L"data").c_str(), nullptr));
        // A full update must replace this text; a failed one must leave it alone.
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"data\\readme.txt", "old data"));
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"conf", "old settings"));
        manifest_ = zktest::ServedManifestPath();
        ASSERT_FALSE(manifest_.empty());
        // A leftover folder with nested content, as an earlier client run leaves it.
        const std::wstring left = TempLeftover();
        ::CreateDirectoryW(left.c_str(), nullptr);
        ::CreateDirectoryW((left + L"\\a").c_str(), nullptr);
        ::CreateDirectoryW((left + L"\\a\\b").c_str(), nullptr);
        zktest::WriteFileBytes(left + L"\\a\\b\\deep.tmp", "x");
        zktest::WriteFileBytes(left + L"\\top.tmp", "x");
    }

    // The notes separate their lines with "|". A code other than 0 makes the answer a refusal,
    // whatever version it names. The archive name picks the outcome: good.7z installs, missing.7z
    // cannot be downloaded, corrupt.7z cannot be extracted.
    void Serve(const std::string& latest, const std::string& archive, int code = 0) {
        const std::string body = "{\"Code\":" + std::to_string(code) + ",\"Msg\":\"\",\"Data\":{\"LatestVersion\":\"" +
                                 latest + "\",\"UpdateContent\":\"Zorvik " + latest +
                                 "|New map: snow|Fixes\",\"DownloadUrl\":\"https://localhost:18443/slow/zkwin/" +
                                 archive + "\"}}";
        ASSERT_TRUE(zktest::WriteFileBytes(manifest_, body));
    }

    // Installation files that a failed update must leave as they were.
    std::map<std::wstring, std::string> Snapshot() {
        // Whole contents are kept, so comparing two snapshots also reveals a file that was only
        // partly overwritten.
        std::map<std::wstring, std::string> s;
        for (const wchar_t* f : {L"Zorvik.exe", L"versionConfig.dat", L"data\\readme.txt", L"conf"})
            s[f] = zktest::ReadFileBytes(inst_ + f);
        return s;
    }

    // The old client record is deleted first; otherwise a test that starts the launcher several
    // times would take the previous run's record for a new one.
    bool Start() {
        ::DeleteFileW((inst_ + L"client_run.txt").c_str());
        std::wstring cmd = L"\"" + inst_ + L"ZorvikLauncher.exe\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        // CreateProcessW may write to the command line, so it gets the string's own buffer and not
        // a constant. The path is quoted because it may contain spaces.
        if (!::CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, inst_.c_str(), &si, &pi_))
            return false;
        return true;
    }

    // Waits for the launcher to end; calls watch every 20 ms meanwhile.
    template <class Watch>
    DWORD Wait(Watch watch, DWORD timeout_ms = 120000) {
        const ULONGLONG end = ::GetTickCount64() + timeout_ms;
        while (::WaitForSingleObject(pi_.hProcess, 20) == WAIT_TIMEOUT) {
            // Runs on the test's thread between two waits, so a watcher that sleeps also delays
            // the time-out check.
            watch();
            // A launcher that hangs is recorded as a failure and terminated, so that it does not
            // run on into the next test.
            if (::GetTickCount64() > end) {
                ADD_FAILURE() << "the launcher did not end";
                ::TerminateProcess(pi_.hProcess, 1);
                break;
            }
        }
        // Stays at this value if the exit code cannot be read, which then cannot pass for the
        // expected 0.
        DWORD code = 0xFFFFFFFF;
        ::GetExitCodeProcess(pi_.hProcess, &code);
        ::CloseHandle(pi_.hThread);
        ::CloseHandle(pi_.hProcess);
        return code;
    }
    DWORD Wait() {
        return Wait([] {});
    }

    // An empty result means no record appeared in time. Tests that expect the client allow 30
    // seconds; those that expect none wait 1.5 seconds.
    std::map<std::string, std::string> Client(DWORD ms) { return zktest::WaitForClientRecord(inst_, ms); }
    void Save(const uitest::Pixels& px, const wchar_t* name) {
        uitest::SavePng(px, zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\" + name);
    }

    std::wstring inst_;
    std::wstring manifest_;
    PROCESS_INFORMATION pi_ = {};
};

}  // namespace

TEST_F(LauncherFlow, StartsAtOnceWithoutWindowsWhenUpToDateOrRefused) {
    struct Case {
        const char* latest;
        // The same version, a lower one, and a higher one that is refused by its code. In each
        // case the client starts, and the version file, the settings and the leftover folder stay
        // untouched: the clean-up belongs to an update.
        int code;
    } cases[] = {{kOld, 0}, {"1.0.3.11", 0}, {"9.0.0.0", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latest);
        Serve(c.latest, "good.7z", c.code);
        ASSERT_TRUE(Start());
        // Collects window classes over all polls, so a window that was up only for a while is
        // still reported at the end.
        std::set<std::wstring> seen;
        const DWORD pid = pi_.dwProcessId;
        EXPECT_EQ(Wait([&] {
                      for (const Window& w : WindowsOf(pid)) seen.insert(w.cls);
                  }),
                  0u);
        EXPECT_TRUE(seen.empty());
        EXPECT_FALSE(Client(30000).empty());
        EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"versionConfig.dat"), kOld);
        EXPECT_TRUE(Exists(inst_ + L"conf"));
        EXPECT_TRUE(Exists(TempLeftover()));
    }
}

TEST_F(LauncherFlow, ManifestNotFoundShowsTheErrorBoxWithOkOnly) {
    ::DeleteFileW(manifest_.c_str());
    ASSERT_TRUE(Start());
    const DWORD pid = pi_.dwProcessId;
    HWND box = nullptr;
    bool clicked = false;
    const DWORD code = Wait([&] {
        // The box can still be visible at the next poll after the click was posted; without this
        // it would be examined and clicked again.
        if (clicked) return;
        box = FindOf(pid, L"MessageBox");
        if (!box) return;
        ::Sleep(300);  // let it paint
        RECT r;
        ::GetWindowRect(box, &r);
        EXPECT_EQ(r.right - r.left, 370);
        EXPECT_EQ(r.bottom - r.top, 208);
        // The manifest is asked for before there is a main window, so this box has no owner.
        EXPECT_EQ(::GetWindow(box, GW_OWNER), nullptr);
        wchar_t text[32] = {};
        ::GetWindowTextW(box, text, 32);
        EXPECT_STREQ(text, L"");
        const uitest::Pixels px = Capture(box);
        Save(px, L"launcher_error_box.png");
        EXPECT_EQ(uitest::Hex(px.At(130, 170)), "#2BA2F9");  // OK, centred alone
        EXPECT_EQ(uitest::Hex(px.At(300, 170)), "#17212E");  // no Cancel where it would be
        // The middle of the lone OK: (125 + 245) / 2 = 185 and (144 + 180) / 2 = 162.
        Click(box, 185, 162);
        clicked = true;
    });
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(clicked);
    // After this error the launcher ends without starting the client, though its exit code is
    // still 0.
    EXPECT_TRUE(Client(1500).empty());
    EXPECT_TRUE(Exists(inst_ + L"conf"));
}

TEST_F(LauncherFlow, FullUpdateShowsProgressCleansUpThenStartsTheClient) {
    Serve(kNew, "good.7z");
    ASSERT_TRUE(Start());
    const DWORD pid = pi_.dwProcessId;
    bool sawWindow = false, sawPartial = false, sawFull = false;
    uitest::Pixels mid, last;
    int frames = 0;
    const DWORD code = Wait([&] {
        HWND main = FindOf(pid, L"MainWindow");
        if (!main) return;
        if (!sawWindow) {
            sawWindow = true;
            wchar_t text[64] = {};
            ::GetWindowTextW(main, text, 64);
            EXPECT_STREQ(text, L"Quellar Upgrade Version");
            EXPECT_EQ(::GetWindowLongW(main, GWL_STYLE) & WS_THICKFRAME, 0);
        }
        const uitest::Pixels px = Capture(main);
        // Drops the empty picture of a window that has just closed, so the samples below stay
        // inside the picture.
        if (px.width != 500 || px.height != 310) return;
        ++frames;
        last = px;
        // The bar is sampled near both ends of the 500 pixel width. Blue at x = 1 but not at x =
        // 498 means partly filled; blue at 498 means full.
        const bool start = uitest::Hex(px.At(1, 275)) == "#2BA2F9";
        const bool end = uitest::Hex(px.At(498, 275)) == "#2BA2F9";
        if (start && !end && !sawPartial) {
            sawPartial = true;
            mid = px;
        }
        if (end) sawFull = true;
    });
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(sawPartial) << "no frame caught mid-download or mid-installation";
    // The full bar lasts only from the download's last byte to the installation's first report
    // and from the installation's last one to the end, too short to be caught reliably; the
    // progress rule's 100 % is covered by the window's own tests.
    std::printf("full bar seen: %s\n", sawFull ? "yes" : "no");
    if (sawPartial) Save(mid, L"launcher_update_mid.png");
    if (frames) Save(last, L"launcher_update_last.png");
    std::printf("frames captured: %d\n", frames);
    const auto client = Client(30000);
    ASSERT_FALSE(client.empty()) << "the client was not started";
    // The clean-up ran before the client started.
    EXPECT_EQ(client.count("conf") ? client.at("conf") : "?", "absent");
    // A key missing from the record gives "?", which fails the comparison readably where at()
    // would throw.
    EXPECT_EQ(client.count("leftover_temp") ? client.at("leftover_temp") : "?", "absent");
    EXPECT_FALSE(Exists(inst_ + L"conf"));
    EXPECT_FALSE(Exists(TempLeftover()));
    EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"versionConfig.dat"), kNew);
    EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"data\\readme.txt"), "new data\r\n");
    // 24 × 1048576 = 25165824 bytes; a file cut short would differ in size.
    EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"data\\maps\\snow.map").size(), 24u * 1048576u);
    // After a successful installation the downloaded archive is removed as well.
    EXPECT_FALSE(Exists(inst_ + L"zk_update.archive"));
}

TEST_F(LauncherFlow, FailuresShowTheirBoxAndLeaveTheInstallationIntact) {
    struct Case {
        const char* archive;
        const wchar_t* shot;
        bool archiveStays;  // the archive was downloaded: it is the extraction that failed
    } cases[] = {
        {"missing.7z", L"launcher_download_failed.png", false},
        {"corrupt.7z", L"launcher_extract_failed.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        Serve(kNew, c.archive);
        // Taken just before the start, so any difference afterwards comes from the failed update.
        const auto before = Snapshot();
        ASSERT_TRUE(Start());
        const DWORD pid = pi_.dwProcessId;
        bool answered = false;
        const DWORD code = Wait([&] {
            if (answered) return;
            HWND main = FindOf(pid, L"MainWindow");
            HWND box = FindOf(pid, L"MessageBox");
            // Waits until both windows are visible, because the box's owner is compared with the
            // main window.
            if (!main || !box) return;
            ::Sleep(300);
            EXPECT_EQ(::GetWindow(box, GW_OWNER), main);
            EXPECT_FALSE(::IsWindowEnabled(main));
            const uitest::Pixels px = Capture(box);
            Save(px, c.shot);
            EXPECT_EQ(uitest::Hex(px.At(55, 170)), "#2BA2F9");   // OK
            EXPECT_EQ(uitest::Hex(px.At(205, 170)), "#798A9C");  // Cancel
            // Cancel mirrors OK about the box's middle at 185: OK's centre is at 110, 75 to the
            // left, so Cancel's is at 260.
            Click(box, 260, 162);  // Cancel: the window closes all the same
            answered = true;
        });
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(Client(1500).empty());
        EXPECT_EQ(Snapshot(), before);
        // The leftover folder is cleaned up only when an update succeeds, so it must still be
        // there.
        EXPECT_TRUE(Exists(TempLeftover()));
        EXPECT_EQ(Exists(inst_ + L"zk_update.archive"), c.archiveStays);
    }
}
