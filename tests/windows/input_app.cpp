// Real input against the update window: a Linux-side driver (input_test.py) plays the mouse
// and keyboard through xdotool while this program watches the window. The worker is not run
// (the window's own input handling is under test); a thread stands in for its progress
// messages where they matter. Exit code: the number of failed checks.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "main_window.h"
#include "test_env.h"
#include "update_messages.h"
#include "zkui.h"

namespace {

int g_failures = 0;
FILE* g_log = nullptr;

void Check(bool ok, const char* what) {
    if (!ok) ++g_failures;
    if (g_log) {
        std::fprintf(g_log, "%s %s\n", ok ? "ok  " : "FAIL", what);
        std::fflush(g_log);
    }
}

void Phase(const std::string& text) {
    const std::wstring dir = zktest::WinePath(zktest::Env("ZK_TEST_WORK"));
    // Written under another name and renamed, so the driver never reads half a line.
    const std::wstring tmp = dir + L"\\phase.tmp", dst = dir + L"\\phase";
    zktest::WriteFileBytes(tmp, text);
    ::MoveFileExW(tmp.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Release notes taller than the box, so the scroll bar is shown.
std::wstring LongNotes() {
    std::wstring notes = L"Real input|drag, double click, keys, thumb, close button";
    for (int i = 1; i <= 30; ++i) notes += L"|line " + std::to_wstring(i) + L" of the release notes";
    return notes;
}

class InputWindow : public MainWindow {
public:
    // The worker "starts" and never reports: the flood below stands in for its progress.
    InputWindow() : MainWindow(LongNotes(), L"unused", [](const std::wstring&, HWND, std::shared_ptr<UpdateControl>) {
        return true;
    }) {}
    int closes = 0;
    std::atomic<int> progress{0};  // progress messages handled

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CLOSE) ++closes;
        if (uMsg == WM_UPDATE_PROGRESS) ++progress;
        return MainWindow::HandleMessage(uMsg, wParam, lParam);
    }
};

// Posts a download's progress reports to the window every few milliseconds, as the worker
// does during a download, until stopped.
class ProgressFlood {
public:
    void Start(HWND wnd) {
        stop_ = false;
        thread_ = std::thread([this, wnd] {
            for (unsigned i = 0; !stop_; ++i) {
                ::PostMessageW(wnd, WM_UPDATE_PROGRESS, i % 100, 100);
                ::Sleep(3);
            }
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ~ProgressFlood() { Stop(); }

private:
    std::atomic<bool> stop_{true};
    std::thread thread_;
};

InputWindow* g_wnd = nullptr;
HWND g_h = nullptr;
int g_step = 0;
DWORD g_since = 0;
RECT g_rect = {};

HWND Box() { return ::FindWindowW(L"MessageBox", nullptr); }

// A file the driver creates when it has played its part of a phase.
bool DriverSaid(const wchar_t* name) {
    const std::wstring path = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\" + name;
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ProgressFlood g_flood;
int g_thumbPos = 0;    // scroll position once the thumb was released
int g_progressAtPress = 0;
double g_posPerPixel = 0;  // scroll positions per pixel of thumb movement

zkui::CRichEditUI* Notes() {
    return zkui::ControlAs<zkui::CRichEditUI>(g_wnd->GetPaintManager().FindControl(L"Msg_RichEdit"));
}

POINT ScreenCenter(HWND wnd, const wchar_t* name) {
    auto* obj = dynamic_cast<zkui::WindowImplBase*>(
        reinterpret_cast<zkui::CWindowWnd*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA)));
    POINT p = {-1, -1};
    if (!obj) return p;
    zkui::CControlUI* c = obj->GetPaintManager().FindControl(name);
    if (!c) return p;
    p = {(c->GetPos().left + c->GetPos().right) / 2, (c->GetPos().top + c->GetPos().bottom) / 2};
    ::ClientToScreen(wnd, &p);
    return p;
}

void Next(const std::string& phase) {
    ++g_step;
    g_since = ::GetTickCount();
    if (!phase.empty()) Phase(phase);
}

DWORD Elapsed() { return ::GetTickCount() - g_since; }

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    RECT r = {};
    if (::IsWindow(g_h)) ::GetWindowRect(g_h, &r);
    const DWORD limit = 15000;
    switch (g_step) {
    case 0:
        g_rect = r;
        Next("drag");
        break;
    case 1:  // the driver drags the title strip by (+60, +40)
        if ((r.left == g_rect.left + 60 && r.top == g_rect.top + 40) || Elapsed() > limit) {
            Check(r.left == g_rect.left + 60 && r.top == g_rect.top + 40, "dragging the title strip moves the window");
            g_rect = r;
            Next("dblclick");
        }
        break;
    case 2:  // a double click on the strip
        if (Elapsed() > 1500) {
            Check(!::IsZoomed(g_h), "a double click does not maximise");
            Check(r.left == g_rect.left && r.top == g_rect.top && r.right - r.left == 500 && r.bottom - r.top == 310,
                  "a double click neither moves nor resizes");
            g_wnd->closes = 0;
            Next("keys");
        }
        break;
    case 3:  // Escape and Alt+F4
        if (g_wnd->closes >= 2 || Elapsed() > limit) {
            Check(g_wnd->closes >= 2, "Escape and Alt+F4 reached the window as close requests");
            ::Sleep(200);
            Check(::IsWindow(g_h) && !Box(), "Escape and Alt+F4 are ignored during the update");
            // The driver drags the release notes' thumb while progress reports keep coming.
            zkui::CScrollBarUI* bar = Notes()->GetVerticalScrollBar();
            Check(Notes()->IsScrollBarShown() && Notes()->GetScrollPos() == 0, "the notes have a scroll bar");
            const RECT t = bar->GetThumbRect();
            const int free = (bar->GetButton2Rect().top - bar->GetButton1Rect().bottom) - (t.bottom - t.top);
            g_posPerPixel = free > 0 ? double(bar->GetScrollRange()) / free : 0;
            POINT p = {(t.left + t.right) / 2, (t.top + t.bottom) / 2};
            ::ClientToScreen(g_h, &p);
            g_progressAtPress = g_wnd->progress;
            g_flood.Start(g_h);
            Next("thumb " + std::to_string(p.x) + " " + std::to_string(p.y));
        }
        break;
    case 4:  // the drag: 30 px down on the bar, a pause, 30 px further down while leaving it sideways
        if (DriverSaid(L"thumb_released") || Elapsed() > limit) {
            zkui::CRichEditUI* notes = Notes();
            g_thumbPos = notes->GetScrollPos();
            const int reports = g_wnd->progress - g_progressAtPress;
            Check(reports >= 100, ("progress kept arriving during the drag (" + std::to_string(reports) + ")").c_str());
            // 60 px of thumb movement, all of it followed: the capture held through every report.
            const int want = static_cast<int>(60 * g_posPerPixel);
            Check(g_thumbPos >= want * 85 / 100 && g_thumbPos <= want * 115 / 100,
                  ("the thumb followed the whole drag (" + std::to_string(g_thumbPos) + " of " + std::to_string(want) +
                   ")").c_str());
            Check(!notes->GetVerticalScrollBar()->IsThumbPushed(), "releasing the button ends the drag");
            Check(g_wnd->GetPaintManager().GetCaptured() == nullptr, "nothing holds the mouse after the release");
            Next("");
        }
        break;
    case 5:  // the pointer moves over the bar with no button held
        if (DriverSaid(L"thumb_done") || Elapsed() > limit) {
            Check(Notes()->GetScrollPos() == g_thumbPos, "moves without a button do not scroll");
            g_flood.Stop();
            Next("close");
        }
        break;
    case 6:  // the close button opens the confirmation
        if (Box() || Elapsed() > limit) {
            Check(Box() != nullptr, "the close button asks for confirmation");
            Check(!::IsWindowEnabled(g_h), "the window is disabled behind the confirmation");
            POINT p = Box() ? ScreenCenter(Box(), L"Cancel_Btn") : POINT{0, 0};
            Next("cancel " + std::to_string(p.x) + " " + std::to_string(p.y));
        }
        break;
    case 7:
        if (!Box() || Elapsed() > limit) {
            Check(!Box() && ::IsWindow(g_h) && ::IsWindowEnabled(g_h), "Cancel continues the update");
            Next("close2");
        }
        break;
    case 8:
        if (Box() || Elapsed() > limit) {
            Check(Box() != nullptr, "the close button asks again");
            POINT p = Box() ? ScreenCenter(Box(), L"OK_Btn") : POINT{0, 0};
            Next("ok " + std::to_string(p.x) + " " + std::to_string(p.y));
        }
        break;
    case 9:
        if (Elapsed() > limit) {
            Check(false, "OK in the confirmation ends the window");
            ::PostQuitMessage(1);
            Next("");
        }
        break;
    default: break;
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const std::wstring log = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\input_log.txt";
    g_log = _wfopen(log.c_str(), L"w");
    zkui::CPaintManagerUI::SetInstance(instance);
    ::CoInitialize(nullptr);
    zkui::RegisterSkinPackage();

    InputWindow wnd;
    g_wnd = &wnd;
    g_h = CreateUpdateWindow(wnd);
    Check(g_h != nullptr, "the window was created");
    if (!g_h) return 1;
    ::SetTimer(nullptr, 0, 50, Tick);
    zkui::CPaintManagerUI::MessageLoop();
    g_flood.Stop();
    Check(g_step == 9, "the window ended after OK, not on a time-out");
    Check(!::IsWindow(g_h), "the window is gone");
    Check(!wnd.UpdateSucceeded(), "leaving does not count as success");
    Phase("done");
    if (g_log) std::fclose(g_log);
    return g_failures;
}
