/*
 * Finds windows of the current thread, reads and clicks their controls by name, and runs scripted
 * steps from a timer. The control helpers reach a window through Manager, which gives null for a
 * dead handle or a window without a WindowImplBase object, so they answer false or empty instead
 * of failing. Script::Start registers the script under its timer id; Tick looks it up there and
 * calls Run, which advances through the steps. Both timer ticks and posted clicks take effect only
 * while this thread pumps messages.
 */
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <map>

#include "ui_test_support.h"

namespace wintest {

zkui::WindowImplBase* WindowObject(HWND wnd) {
    if (!::IsWindow(wnd)) return nullptr;
    // The window's user data is taken to be a CWindowWnd pointer. Zero user data, or an object
    // that is not a WindowImplBase, comes out of the dynamic_cast as null.
    auto* base = reinterpret_cast<zkui::CWindowWnd*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
    return dynamic_cast<zkui::WindowImplBase*>(base);
}

zkui::CPaintManagerUI* Manager(HWND wnd) {
    zkui::WindowImplBase* obj = WindowObject(wnd);
    return obj ? &obj->GetPaintManager() : nullptr;
}

namespace {
struct EnumState {
    const wchar_t* cls;
    std::vector<HWND> found;
};
BOOL CALLBACK Collect(HWND wnd, LPARAM lp) {
    auto* st = reinterpret_cast<EnumState*>(lp);
    wchar_t name[64] = {};
    ::GetClassNameW(wnd, name, 64);
    if (wcscmp(name, st->cls) == 0 && ::IsWindowVisible(wnd)) st->found.push_back(wnd);
    return TRUE;
}
}  // namespace

std::vector<HWND> ThreadWindows(const wchar_t* cls) {
    EnumState st{cls, {}};
    ::EnumThreadWindows(::GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(&st));
    // Enumeration is in z-order: the newest owned box is on top.
    return st.found;
}

bool ClickControl(HWND wnd, const wchar_t* name) {
    zkui::CPaintManagerUI* pm = Manager(wnd);
    zkui::CControlUI* c = pm ? pm->FindControl(name) : nullptr;
    if (!c) return false;
    const RECT& r = c->GetPos();
    // For a control spanning x 10 to 110 and y 20 to 40 this is (60, 30). Visibility and enabled
    // state are not checked, and true means that the control was found, not that the click has
    // been handled.
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::PostMessageW(wnd, WM_MOUSEMOVE, 0, at);
    ::PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(wnd, WM_LBUTTONUP, 0, at);
    return true;
}

std::wstring ControlText(HWND wnd, const wchar_t* name) {
    zkui::CPaintManagerUI* pm = Manager(wnd);
    zkui::CControlUI* c = pm ? pm->FindControl(name) : nullptr;
    return c ? c->GetText() : std::wstring();
}

namespace {
// A timer callback receives an id but no user pointer, so this map leads from the id back to the
// script.
std::map<UINT_PTR, Script*>& Scripts() {
    static std::map<UINT_PTR, Script*> all;
    return all;
}
}  // namespace

Script& Script::Then(Cond cond, Act act) {
    steps_.push_back({std::move(cond), std::move(act)});
    return *this;
}

void Script::Start(int timeout_ms) {
    deadline_ = ::GetTickCount() + static_cast<DWORD>(timeout_ms);
    // With no window the system picks the timer id, so the map entry can be made only after this
    // call. Steps must be added before the first tick, since a script with no steps finishes on
    // it.
    timer_ = ::SetTimer(nullptr, 0, 20, Tick);
    Scripts()[timer_] = this;
}

Script::~Script() {
    // A script destroyed early must leave the map, or a later tick would call Run on a dead
    // object.
    if (timer_) {
        ::KillTimer(nullptr, timer_);
        Scripts().erase(timer_);
    }
}

void CALLBACK Script::Tick(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = Scripts().find(id);
    if (it != Scripts().end()) it->second->Run();
}

void Script::Run() {
    if (running_) return;  // an action's own modal loop ticks again: wait for it
    running_ = true;
    while (next_ < steps_.size() && steps_[next_].cond()) {
        // The index moves on before the act runs, so Done() is already true during the last act.
        // An act must not call Then on its own script, because growing the vector would leave this
        // reference dangling.
        Step& s = steps_[next_++];
        s.act();  // may open a modal loop; later steps run from its ticks
        if (!timer_) break;
    }
    running_ = false;
    // The signed difference survives the tick counter's wrap: a deadline of 5 seen at tick
    // 0xFFFFFFF0 still gives 21 ms left. The deadline is tested after the loop, so a step that
    // becomes ready on a late tick still runs.
    if (next_ >= steps_.size() || static_cast<int>(deadline_ - ::GetTickCount()) < 0) {
        if (next_ < steps_.size()) {
            ADD_FAILURE() << "script step " << next_ << " never became ready";
            ::PostQuitMessage(99);  // end whatever loop is waiting, rather than hang
        }
        ::KillTimer(nullptr, timer_);
        Scripts().erase(timer_);
        timer_ = 0;
    }
}

Script::Cond BoxesOpen(size_t n) {
    return [n] { return ThreadWindows(L"MessageBox").size() == n; };
}

HWND NewestBox() {
    // An older box is disabled while a newer one it owns is open.
    std::vector<HWND> boxes = ThreadWindows(L"MessageBox");
    // If every box is disabled, the front one in z-order is returned instead.
    for (HWND b : boxes) {
        if (::IsWindowEnabled(b)) return b;
    }
    return boxes.empty() ? nullptr : boxes.front();
}

bool SaveShot(HWND wnd, const std::wstring& name) {
    zkui::CPaintManagerUI* pm = Manager(wnd);
    if (!pm) return false;
    // The name is appended directly to the folder string, with no separator added here.
    return uitest::SavePng(uitest::Render(*pm), uitest::WorkDir() + name);
}

}  // namespace wintest
