#pragma once
// Driving the launcher's windows from inside the test program: finding a box that a modal
// loop has opened, clicking its controls through the window's own mouse messages, and steps
// that run from a thread timer while a modal loop is pumping.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "zkui.h"

namespace wintest {

// The toolkit window object behind a window of this process, or null.
zkui::WindowImplBase* WindowObject(HWND wnd);
zkui::CPaintManagerUI* Manager(HWND wnd);
// Visible top-level windows of this thread with the given class name, newest first.
std::vector<HWND> ThreadWindows(const wchar_t* cls);
// Mouse move, press and release at the control's centre, posted to its window.
bool ClickControl(HWND wnd, const wchar_t* name);
// Text of a named control ("" when missing).
std::wstring ControlText(HWND wnd, const wchar_t* name);

// A script of steps run from a thread timer, so it also runs inside modal loops: each step
// waits until its condition holds, then acts. Fails the test when a step is still waiting
// after timeout_ms.
class Script {
public:
    using Cond = std::function<bool()>;
    using Act = std::function<void()>;
    Script& Then(Cond cond, Act act);
    // Starts the timer; it stops by itself after the last step.
    void Start(int timeout_ms = 20000);
    ~Script();
    bool Done() const { return next_ >= steps_.size(); }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD);
    void Run();
    struct Step {
        Cond cond;
        Act act;
    };
    std::vector<Step> steps_;
    size_t next_ = 0;
    UINT_PTR timer_ = 0;
    DWORD deadline_ = 0;
    bool running_ = false;
};

// Condition: exactly n message boxes of this thread are open.
Script::Cond BoxesOpen(size_t n);
// The newest message box of this thread (null when none).
HWND NewestBox();

// Renders a toolkit window's client area into a PNG in the test's scratch folder.
bool SaveShot(HWND wnd, const std::wstring& name);

}  // namespace wintest
