// Windows side of the real-input test: a window built from MainWindow.xml that announces
// phases in a file, waits for the Linux-side driver to move the mouse or press keys, checks
// what the toolkit made of it, and exits with the number of failed checks.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include "test_env.h"
#include "zkui.h"

using namespace zkui;

namespace {

// Ends in a backslash and must be set before the first Log or Announce, because both build their
// paths from it.
std::wstring g_work;
// Becomes the exit code of the process once the message loop ends.
int g_failures = 0;

// Opens, appends and closes on each call, so lines already written survive if the process is
// killed later. A file that cannot be opened just loses the line.
void Log(const std::string& line) {
    FILE* f = _wfopen((g_work + L"input_log.txt").c_str(), L"ab");
    if (!f) return;
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
}

// Writes the phase under a temporary name and then renames it over the real one, so the driver
// never reads a half-written file.
void Announce(const std::string& phase) {
    std::wstring tmp = g_work + L"phase.tmp", dst = g_work + L"phase";
    zktest::WriteFileBytes(tmp, phase + "\n");
    ::MoveFileExW(tmp.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING);
    Log("phase " + phase);
}

// Renders the whole window to read one pixel; x and y must not be negative. Failure gives
// 0xFFFFFFFF, which no colour can equal because real results are masked to 24 bits. At a width of
// 500, (482, 18) is element 18 * 500 + 482 = 9482.
std::uint32_t PixelAt(CPaintManagerUI& pm, int x, int y) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (!pm.RenderToPixels(px, w, h) || x >= w || y >= h) return 0xFFFFFFFF;
    return px[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF;
}

// An empty result can mean a clipboard held by another program, one without text, or empty text.
// The select phase simply asks again at its next poll.
std::wstring ClipboardText(HWND owner) {
    std::wstring out;
    if (!::OpenClipboard(owner)) return out;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
            // The memory belongs to the clipboard, so the text is copied while locked and the
            // handle is not freed.
            out = p;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return out;
}

// A chain of phases driven by one timer: Start sets up the first, Poll waits for its condition,
// and each After... method checks the outcome and calls Next for the following one. The order is
// hover, click, wheel, thumb, select, escape.
class InputWindow : public WindowImplBase {
public:
    int clicks = 0;
    // The wParam of each WM_CLOSE received, in order, so that both their number and their value
    // can be checked.
    std::vector<WPARAM> closes;

    // Needs the window created, since it looks its controls up by name and keeps the pointers for
    // later phases.
    void Start() {
        edit_ = ControlAs<CRichEditUI>(m_PaintManager.FindControl(L"Msg_RichEdit"));
        close_ = m_PaintManager.FindControl(L"MainWindow_Close_Btn");
        std::wstring notes;
        // Thirty lines are taller than the 150 px box, which gives the wheel and thumb phases
        // something to scroll.
        for (int i = 1; i <= 30; ++i) notes += L"第" + std::to_wstring(i) + L"行 release note line\n";
        edit_->SetText(notes);
        ::UpdateWindow(m_hWnd);
        Check(PixelAt(m_PaintManager, 482, 18) == 0x717E8D, "close button starts in its normal frame");
        // Asks for both the hot state and the painted colour, so a state change without a repaint
        // result does not pass.
        Next("hover", [this] { return close_->GetManager()->GetHot() == close_ && PixelAt(m_PaintManager, 482, 18) == 0xD63B3F; },
             [this] { AfterHover(); });
    }

protected:
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return L"MainWindow.xml"; }
    const wchar_t* GetWindowClassName() const override { return L"ZkInputTestWindow"; }

    void Notify(TNotifyUI& msg) override {
        if (msg.sType == kNotifyClick && msg.pSender == close_) ++clicks;
    }

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CLOSE) closes.push_back(wParam);
        if (uMsg == WM_DESTROY) {
            // A window that goes in an earlier phase fails on phase_. The size is tested before
            // closes[0] is read, so an empty list is not indexed.
            Check(phase_ == "escape" && closes.size() == 1 && closes[0] == 1,
                  "Escape closed the window through WM_CLOSE with wParam 1");
            ::PostQuitMessage(0);
        }
        if (uMsg == WM_TIMER && wParam == kPoll) {
            Poll();
            return 0;
        }
        return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    }

private:
    static constexpr UINT_PTR kPoll = 77;

    void Check(bool ok, const std::string& what) {
        Log(std::string(ok ? "ok   " : "FAIL ") + what);
        if (!ok) ++g_failures;
    }

    // Announces a phase and polls until done() or 20 s, then runs then().
    void Next(const std::string& phase, std::function<bool()> done, std::function<void()> then) {
        // Condition, continuation and deadline are stored before the announcement that lets the
        // driver act.
        phase_ = phase;
        done_ = std::move(done);
        then_ = std::move(then);
        deadline_ = ::GetTickCount() + 20000;
        Announce(phase);
        ::SetTimer(m_hWnd, kPoll, 50, nullptr);
    }

    void Poll() {
        if (!done_) return;
        bool ok = done_();
        // The signed difference stays right when the tick counter wraps: deadline 0x100 minus now
        // 0xFFFFFF00 is 0x200, so 512 ms remain.
        if (!ok && static_cast<int>(deadline_ - ::GetTickCount()) > 0) return;
        ::KillTimer(m_hWnd, kPoll);
        // A timeout counts as one failure and the chain still goes on to the next phase.
        Check(ok, "phase " + phase_);
        done_ = nullptr;
        // The continuation is moved out before it runs, because it usually calls Next, which
        // assigns then_ and would otherwise destroy the function being executed.
        auto then = std::move(then_);
        then();
    }

    void AfterHover() {
        Next("click", [this] { return clicks == 1; }, [this] { AfterClick(); });
    }

    void AfterClick() {
        Check(closes.empty(), "a click is only a notification");
        Next("wheel", [this] { return edit_->GetScrollPos() > 0; }, [this] { AfterWheel(); });
    }

    void AfterWheel() {
        CScrollBarUI* bar = edit_->GetVerticalScrollBar();
        Check(bar->GetScrollPos() == edit_->GetScrollPos(), "the bar follows the wheel");
        // Remembered so that the next condition measures the drag alone, not what the wheel had
        // already scrolled.
        before_ = edit_->GetScrollPos();
        RECT t = bar->GetThumbRect();
        char buf[64];
        std::snprintf(buf, sizeof buf, "thumb %ld %ld", (t.left + t.right) / 2, (t.top + t.bottom) / 2);
        // Also waits for the thumb to be released, so the select phase does not begin with a drag
        // still active.
        Next(buf, [this] { return edit_->GetScrollPos() > before_ + 20 && !edit_->GetVerticalScrollBar()->IsThumbPushed(); },
             [this] { AfterThumb(); });
    }

    void AfterThumb() {
        // Back to the top, so the drag starts on the first line of the notes, as AfterSelect
        // expects.
        edit_->SetScrollPos(0);
        ::UpdateWindow(m_hWnd);
        // The clipboard outlives processes (and earlier runs): start this phase from empty.
        if (::OpenClipboard(m_hWnd)) {
            ::EmptyClipboard();
            ::CloseClipboard();
        }
        RECT t = edit_->GetTextRect();
        int lh = edit_->GetLineHeight();
        char buf[96];
        // From the start of the first line to the end of the second.
        std::snprintf(buf, sizeof buf, "select %ld %ld %ld %ld", t.left, t.top + lh / 2, t.right - 10, t.top + lh + lh / 2);
        Next(buf, [this] { return !ClipboardText(m_hWnd).empty(); }, [this] { AfterSelect(); });
    }

    void AfterSelect() {
        std::wstring want = edit_->GetSelText();
        std::wstring got = ClipboardText(m_hWnd);
        std::wstring crlf;
        // The box separates lines with a line feed and the clipboard text with CR LF, so the
        // expected text is converted first.
        for (wchar_t c : want) crlf += (c == L'\n') ? std::wstring(L"\r\n") : std::wstring(1, c);
        Check(want.rfind(L"第1行", 0) == 0 && want.find(L"第2行") != std::wstring::npos, "the drag selected two lines");
        Check(got == crlf, "Ctrl+C copied the selection");
        ToEscape();
    }

    void ToEscape() {
        // The check runs when the window goes (WM_DESTROY); a silent Escape times out here.
        Next("escape", [] { return false; }, [] {});
    }

    CRichEditUI* edit_ = nullptr;
    CControlUI* close_ = nullptr;
    std::string phase_;
    std::function<bool()> done_;
    std::function<void()> then_;
    DWORD deadline_ = 0;
    int before_ = 0;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Comes first because the log file deleted next lies in this folder.
    g_work = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\";
    ::DeleteFileW((g_work + L"input_log.txt").c_str());
    CPaintManagerUI::SetInstance(instance);
    ::CoInitialize(nullptr);
    RegisterSkinPackage();
    InputWindow wnd;
    // A code of its own for a window that could not be built, far above the number of checks made
    // here.
    if (!wnd.Create(nullptr, L"ZkInputTest", 0x96C80000, WS_EX_WINDOWEDGE)) return 100;
    wnd.CenterWindow();
    wnd.ShowWindow(true, true);
    wnd.Start();
    CPaintManagerUI::MessageLoop();
    Log("exit with " + std::to_string(g_failures) + " failures");
    return g_failures;
}
