// The window base classes: creation, close requests, the keyboard filter, clicks from mouse
// and keyboard, the default hit test, the modal loop and centring.
#include <gtest/gtest.h>

#include <vector>

#include "ui_test_support.h"

using namespace zkui;
using uitest::SkinWindow;

namespace {

POINT Center(CControlUI* c) {
    const RECT& r = c->GetPos();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

LPARAM ClientLParam(POINT p) { return MAKELPARAM(p.x, p.y); }

LRESULT HitTest(HWND wnd, POINT client) {
    ::ClientToScreen(wnd, &client);
    return ::SendMessageW(wnd, WM_NCHITTEST, 0, MAKELPARAM(client.x, client.y));
}

}  // namespace

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::EnsureSkin(); }
};

TEST_F(WindowTest, CreationClearsTheCaptionAndBuildsTheTree) {
    SkinWindow wnd(L"MessageBox.xml");
    HWND h = wnd.CreateLikeLauncher();
    ASSERT_TRUE(h);
    LONG_PTR style = ::GetWindowLongPtrW(h, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, 0);
    EXPECT_NE(style & WS_CLIPCHILDREN, 0);
    EXPECT_NE(style & WS_CLIPSIBLINGS, 0);
    wchar_t cls[64];
    ::GetClassNameW(h, cls, 64);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(::GetClassInfoExW(::GetModuleHandleW(nullptr), cls, &wc));
    EXPECT_NE(wc.style & CS_DBLCLKS, 0u);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    RECT wr, cr;
    ::GetWindowRect(h, &wr);
    ::GetClientRect(h, &cr);
    EXPECT_EQ(wr.right - wr.left, 370) << "no frame: the window is all client";
    EXPECT_EQ(cr.right, 370);
    EXPECT_EQ(cr.bottom, 208);
    ::DestroyWindow(h);
    EXPECT_EQ(wnd.GetHWND(), nullptr);
    EXPECT_EQ(wnd.m_PaintManager.GetRoot(), nullptr) << "tree released with the window";
}

TEST_F(WindowTest, EscapeAndSystemCloseAndCloseRequests) {
    SkinWindow wnd(L"MessageBox.xml");
    ASSERT_TRUE(wnd.CreateLikeLauncher());
    ::PostMessageW(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd.destroyed; }, 3000));
    ASSERT_EQ(wnd.closes.size(), 1u);
    EXPECT_EQ(wnd.closes[0], 1u) << "close requests post WM_CLOSE with wParam 1";
    wnd.Close();  // the window is gone: nothing happens
    uitest::Pump(20);
    EXPECT_EQ(wnd.closes.size(), 1u);

    SkinWindow other(L"MessageBox.xml");
    ASSERT_TRUE(other.CreateLikeLauncher());
    ::SendMessageW(other, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(other.destroyed);
}

TEST_F(WindowTest, ClicksFromMouseAndFromSpaceOrEnterOnTheFocusedButton) {
    SkinWindow wnd(L"MessageBox.xml");
    ASSERT_TRUE(wnd.CreateLikeLauncher());
    CPaintManagerUI& pm = wnd.m_PaintManager;
    CControlUI* ok = pm.FindControl(L"OK_Btn");
    CControlUI* cancel = pm.FindControl(L"Cancel_Btn");

    // Enter with no focused button is no shortcut for OK.
    ::PostMessageW(wnd, WM_KEYDOWN, VK_RETURN, 0);
    uitest::Pump(30);
    EXPECT_TRUE(wnd.clicks.empty());

    // Pressed on Cancel, released outside: no click, but Cancel now has the focus.
    ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, ClientLParam(Center(cancel)));
    ::SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 100));
    ::SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 100));
    EXPECT_TRUE(wnd.clicks.empty());
    EXPECT_EQ(pm.GetFocus(), cancel);

    // Pressed and released on OK: one click; OK takes the focus.
    ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, ClientLParam(Center(ok)));
    ::SendMessageW(wnd, WM_LBUTTONUP, 0, ClientLParam(Center(ok)));
    ASSERT_EQ(wnd.clicks.size(), 1u);
    EXPECT_EQ(wnd.clicks[0], L"OK_Btn");

    ::PostMessageW(wnd, WM_KEYDOWN, VK_SPACE, 0);
    ::PostMessageW(wnd, WM_KEYDOWN, VK_RETURN, 0);
    uitest::Pump(50);
    ASSERT_EQ(wnd.clicks.size(), 3u);
    EXPECT_EQ(wnd.clicks[1], L"OK_Btn");
    EXPECT_EQ(wnd.clicks[2], L"OK_Btn");

    // A hidden button does not click.
    ok->SetVisible(false);
    ::PostMessageW(wnd, WM_KEYDOWN, VK_SPACE, 0);
    uitest::Pump(30);
    EXPECT_EQ(wnd.clicks.size(), 3u);
    ::DestroyWindow(wnd);
}

TEST_F(WindowTest, DefaultHitTestDragsTheCaptionStripButNotItsButtons) {
    SkinWindow box(L"MessageBox.xml");
    ASSERT_TRUE(box.CreateLikeLauncher());
    EXPECT_EQ(HitTest(box, {100, 18}), HTCAPTION) << "title label";
    EXPECT_EQ(HitTest(box, {5, 5}), HTCAPTION) << "empty strip";
    EXPECT_EQ(HitTest(box, {352, 18}), HTCLIENT) << "close button";
    EXPECT_EQ(HitTest(box, {100, 36}), HTCLIENT) << "below the strip";
    EXPECT_EQ(HitTest(box, {100, 150}), HTCLIENT);
    // A double click on the strip is not a click on anything.
    ::DestroyWindow(box);

    SkinWindow main(L"MainWindow.xml");
    ASSERT_TRUE(main.CreateLikeLauncher());
    EXPECT_EQ(HitTest(main, {18, 18}), HTCAPTION) << "logo";
    EXPECT_EQ(HitTest(main, {482, 18}), HTCLIENT) << "close button";
    EXPECT_EQ(HitTest(main, {250, 100}), HTCLIENT) << "text box";
    ::DestroyWindow(main);
}

TEST_F(WindowTest, ProgressChangesRepaintOnlyWhatChanged) {
    SkinWindow main(L"MainWindow.xml");
    ASSERT_TRUE(main.CreateLikeLauncher());
    ::ShowWindow(main, SW_SHOWNORMAL);
    ::UpdateWindow(main);
    CPaintManagerUI& pm = main.m_PaintManager;
    CControlUI* bar = pm.FindControl(L"Progress_Label");
    CControlUI* status = pm.FindControl(L"UpdateState_Label");
    ASSERT_TRUE(bar && status);
    auto updated = [&] {
        RECT rc = {};
        ::GetUpdateRect(main, &rc, FALSE);
        return std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom};
    };
    using R = std::vector<LONG>;

    // The floating bar: where it was and where it goes, nothing else.
    ::ValidateRect(main, nullptr);
    bar->SetFixedWidth(250);
    EXPECT_EQ(updated(), (R{0, 272, 250, 278}));
    ::UpdateWindow(main);
    EXPECT_EQ(updated(), (R{0, 0, 0, 0}));
    EXPECT_EQ(bar->GetPos().right, 250) << "laid out at the paint";
    bar->SetFixedWidth(100);
    EXPECT_EQ(updated(), (R{0, 272, 250, 278})) << "shrinking repaints the old extent";
    ::UpdateWindow(main);
    EXPECT_EQ(bar->GetPos().right, 100);

    // New text: the label alone.
    status->SetText(L"下载中，请稍候...20%");
    EXPECT_EQ(updated(), (R{10, 245, 490, 265}));
    ::UpdateWindow(main);

    // A stacked control's size moves its siblings: the whole window.
    status->SetFixedHeight(30);
    EXPECT_EQ(updated(), (R{0, 0, 500, 310}));
    ::DestroyWindow(main);
}

TEST_F(WindowTest, CentringOverTheOwnerAndInsideTheWorkArea) {
    RECT work;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HWND owner = uitest::MakeOwner(100, 100, 500, 310);
    SkinWindow box(L"MessageBox.xml");
    ASSERT_TRUE(box.CreateLikeLauncher(owner));
    box.CenterWindow();
    RECT r;
    ::GetWindowRect(box, &r);
    EXPECT_EQ(r.left, 350 - 185);
    EXPECT_EQ(r.top, 255 - 104);

    // Owner hanging off the top-left corner: the box is shifted back inside.
    ::SetWindowPos(owner, nullptr, work.left - 400, work.top - 250, 500, 310, SWP_NOZORDER | SWP_NOACTIVATE);
    box.CenterWindow();
    ::GetWindowRect(box, &r);
    EXPECT_EQ(r.left, work.left);
    EXPECT_EQ(r.top, work.top);
    ::DestroyWindow(box);
    ::DestroyWindow(owner);

    SkinWindow alone(L"MainWindow.xml");
    ASSERT_TRUE(alone.CreateLikeLauncher());
    alone.CenterWindow();
    ::GetWindowRect(alone, &r);
    EXPECT_EQ(r.left, (work.left + work.right) / 2 - 250);
    EXPECT_EQ(r.top, (work.top + work.bottom) / 2 - 155);
    ::DestroyWindow(alone);
}

TEST_F(WindowTest, ModalLoopDisablesTheOwnerAndEndsWithTheBox) {
    HWND owner = uitest::MakeOwner(100, 100, 500, 310);
    SkinWindow box(L"MessageBox.xml");
    ASSERT_TRUE(box.CreateLikeLauncher(owner));
    // While the loop runs, a click on OK closes the box through a close request.
    struct Probe {
        HWND owner;
        bool disabled_inside = false;
    } probe{owner};
    static Probe* current = nullptr;
    current = &probe;
    // A timer procedure is CALLBACK (stdcall on i686): a plain lambda does not convert to it.
    struct Timer {
        static void CALLBACK Fire(HWND wnd, UINT, UINT_PTR id, DWORD) {
            ::KillTimer(wnd, id);
            current->disabled_inside = !::IsWindowEnabled(current->owner);
            ::PostMessageW(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
        }
    };
    ::SetTimer(box, 1, 50, &Timer::Fire);
    UINT result = box.ShowModal();
    EXPECT_TRUE(probe.disabled_inside);
    EXPECT_TRUE(::IsWindowEnabled(owner));
    EXPECT_EQ(result, 1u);
    EXPECT_FALSE(::IsWindow(box.GetHWND()));
    ::DestroyWindow(owner);
}

TEST_F(WindowTest, ModalLoopHandsWmQuitOnAndEndsWhenTheOwnerGoes) {
    HWND owner = uitest::MakeOwner(100, 100, 500, 310);
    HWND left_over = nullptr;
    {
        SkinWindow box(L"MessageBox.xml");
        ASSERT_TRUE(box.CreateLikeLauncher(owner));
        ::PostQuitMessage(7);
        box.ShowModal();
        MSG msg;
        ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "WM_QUIT posted again";
        EXPECT_EQ(msg.wParam, 7u);
        EXPECT_TRUE(::IsWindowEnabled(owner));
        left_over = box.GetHWND();
        EXPECT_TRUE(::IsWindow(left_over));
    }
    EXPECT_FALSE(::IsWindow(left_over)) << "the box goes with its object";
    {
        SkinWindow box(L"MessageBox.xml");
        ASSERT_TRUE(box.CreateLikeLauncher(owner));
        static HWND doomed = nullptr;
        doomed = owner;
        struct Timer {
            static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) {
                ::KillTimer(nullptr, id);
                ::DestroyWindow(doomed);  // the owned box goes with it
            }
        };
        ::SetTimer(nullptr, 0, 50, &Timer::Fire);
        box.ShowModal();
        EXPECT_FALSE(::IsWindow(owner));
        EXPECT_TRUE(box.destroyed);
    }
}

// A window whose handler runs a nested modal box from a click and closes itself meanwhile:
// the tree must survive until the handler returns.
class ClosingWindow : public SkinWindow {
public:
    ClosingWindow() : SkinWindow(L"MainWindow.xml", L"ZkTestClosing") {}
    bool returned = false;

protected:
    void Notify(TNotifyUI& msg) override {
        SkinWindow::Notify(msg);
        if (msg.sType != kNotifyClick) return;
        SkinWindow inner(L"MessageBox.xml");
        inner.CreateLikeLauncher(GetHWND());
        ::PostMessageW(GetHWND(), WM_CLOSE, 1, 0);  // the owner closes while the box is open
        inner.ShowModal();
        returned = msg.pSender->GetName() == L"MainWindow_Close_Btn";
    }
};

TEST_F(WindowTest, ClosingFromInsideAClickHandlerIsSafe) {
    ClosingWindow wnd;
    ASSERT_TRUE(wnd.CreateLikeLauncher());
    ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(482, 18));
    ::SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(482, 18));
    EXPECT_TRUE(wnd.returned);
    EXPECT_TRUE(wnd.destroyed);
    EXPECT_EQ(wnd.m_PaintManager.GetRoot(), nullptr);
}
