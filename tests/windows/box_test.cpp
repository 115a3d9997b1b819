// ZkMessageBox: texts, the buttons of each type, every way of closing it, owners and nesting.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui_test_support.h"
#include "windows_test_support.h"
#include "zk_message_box.h"

using wintest::BoxesOpen;
using wintest::NewestBox;
using wintest::Script;

namespace {

// Looks the control up in the box's own manager. An unknown name gives -1 on each side, which
// matches none of the expected rectangles, so a missing button shows up as a failed comparison.
RECT Pos(HWND box, const wchar_t* name) {
    zkui::CControlUI* c = wintest::Manager(box)->FindControl(name);
    return c ? c->GetPos() : RECT{-1, -1, -1, -1};
}

class BoxTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::EnsureSkin(); }
};

// One way to end a box. The action gets the box's handle while Show is still waiting and posts its
// input; expected is what Show must then return. The name labels the failure trace and also
// decides which ways are skipped for the one-button type.
struct CloseWay {
    const char* name;
    std::function<void(HWND)> act;
    bool expected;
};

}  // namespace

TEST_F(BoxTest, OnlyOkGivesTrue) {
    const CloseWay ways[] = {
        {"OK", [](HWND b) { wintest::ClickControl(b, L"OK_Btn"); }, true},
        {"Cancel", [](HWND b) { wintest::ClickControl(b, L"Cancel_Btn"); }, false},
        {"close button", [](HWND b) { wintest::ClickControl(b, L"MessageBox_Close_Btn"); }, false},
        {"Escape", [](HWND b) { ::PostMessageW(b, WM_KEYDOWN, VK_ESCAPE, 0x00010001); }, false},
        {"Alt+F4 / system menu", [](HWND b) { ::PostMessageW(b, WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
        {"WM_CLOSE", [](HWND b) { ::PostMessageW(b, WM_CLOSE, 0, 0); }, false},
        // Cancel after OK's press moved away: the release elsewhere is no click; then Cancel.
        {"OK then Cancel",
         [](HWND b) {
             // With two buttons OK starts at (50, 144), so the press lands at (55, 149), inside
             // it, and the release at (5, 100), outside it. If the press alone counted, Show would
             // return true.
             RECT ok = Pos(b, L"OK_Btn");
             ::PostMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(ok.left + 5, ok.top + 5));
             ::PostMessageW(b, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 100));
             ::PostMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(5, 100));
             wintest::ClickControl(b, L"Cancel_Btn");
         },
         false},
    };
    for (const CloseWay& way : ways) {
        SCOPED_TRACE(way.name);
        for (int type : {ZkMessageBox::TypeOkCancel, ZkMessageBox::TypeOkOnly}) {
            // Cancel is hidden in the one-button type, so ways with "Cancel" in their name are
            // left out: two of the seven, which leaves five. A new way that needs that button must
            // carry the word too.
            if (type == ZkMessageBox::TypeOkOnly && std::string(way.name).find("Cancel") != std::string::npos) continue;
            SCOPED_TRACE(type);
            Script s;
            // The script is set up and started before Show, because Show returns only when the box
            // has gone. The action may capture locals by reference, since they outlive that call.
            s.Then(BoxesOpen(1), [&] { way.act(NewestBox()); });
            s.Start();
            EXPECT_EQ(ZkMessageBox::Show(nullptr, type, L"t", L"c"), way.expected);
            EXPECT_TRUE(s.Done());
            // A box left behind would also spoil the next round, which waits for exactly one open
            // box.
            EXPECT_TRUE(wintest::ThreadWindows(L"MessageBox").empty());
        }
    }
}

// An empty title is replaced by the default one, while the content is shown unchanged, "&"
// included. Types 7 and -1 are no named types and get both buttons; only TypeOkOnly hides Cancel.
// It also centres OK: 125 to 245 has its middle at 185, half of the 370 pixel width.
TEST_F(BoxTest, TextsAndButtonsFollowTitleContentAndType) {
    struct Case {
        std::wstring title, content;
        int type;
        std::wstring shownTitle;
        bool cancel;
        RECT ok;
    } cases[] = {
        {L"", L"下载失败，请手动下载安装最新版本Zorvik！", ZkMessageBox::TypeOkCancel, L"提示", true, {50, 144, 170, 180}},
        {L"Error", L"Get Data Failed!", ZkMessageBox::TypeOkOnly, L"Error", false, {125, 144, 245, 180}},
        {L"提示", L"", 7, L"提示", true, {50, 144, 170, 180}},
        {L"x", L"a & b", -1, L"x", true, {50, 144, 170, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Filled by the action while the box exists and checked after Show, when its controls can
        // no longer be asked.
        std::wstring title, content;
        bool cancel = false;
        RECT ok = {};
        Script s;
        s.Then(BoxesOpen(1), [&] {
            HWND b = NewestBox();
            // OK's place depends on the type, so the layout is brought up to date before its
            // position is read.
            wintest::Manager(b)->UpdateLayout();
            title = wintest::ControlText(b, L"Title_Label");
            content = wintest::ControlText(b, L"Content_Label");
            cancel = wintest::Manager(b)->FindControl(L"Cancel_Btn")->IsVisible();
            ok = Pos(b, L"OK_Btn");
            ::PostMessageW(b, WM_CLOSE, 1, 0);
        });
        s.Start();
        ZkMessageBox::Show(nullptr, c.type, c.title, c.content);
        EXPECT_TRUE(title == c.shownTitle);
        EXPECT_TRUE(content == c.content);
        EXPECT_EQ(cancel, c.cancel);
        EXPECT_EQ(ok.left, c.ok.left);
        EXPECT_EQ(ok.right, c.ok.right);
        EXPECT_EQ(ok.top, c.ok.top);
    }
}

TEST_F(BoxTest, PixelsAndScreenshots) {
    struct Shot {
        const wchar_t* file;
        int type;
        std::wstring title, content;
    } shots[] = {
        {L"box_error.png", ZkMessageBox::TypeOkOnly, L"Error", L"Get Data Failed!"},
        {L"box_confirm.png", ZkMessageBox::TypeOkCancel, L"提示", L"升级尚未完成，确定退出？"},
        {L"box_download_failed.png", ZkMessageBox::TypeOkCancel, L"", L"下载失败，请手动下载安装最新版本Zorvik！"},
        {L"box_extract_failed.png", ZkMessageBox::TypeOkCancel, L"", L"解压缩失败，请手动下载安装最新版本Zorvik！"},
    };
    for (const Shot& shot : shots) {
        uitest::Pixels px;
        Script s;
        s.Then(BoxesOpen(1), [&] {
            HWND b = NewestBox();
            // Both pictures need the live box; the pixel checks after Show work on the copy held
            // in px.
            px = uitest::Render(*wintest::Manager(b));
            EXPECT_TRUE(wintest::SaveShot(b, shot.file));
            ::PostMessageW(b, WM_CLOSE, 1, 0);
        });
        s.Start();
        ZkMessageBox::Show(nullptr, shot.type, shot.title, shot.content);
        // Fatal, because the fixed sample points below mean nothing in a picture of another size.
        ASSERT_EQ(px.width, 370);
        ASSERT_EQ(px.height, 208);
        // OK's normal frame; Cancel's normal frame or, when hidden, the box background.
        const int okx = shot.type == ZkMessageBox::TypeOkOnly ? 130 : 55;
        // The sample lies 5 pixels inside OK's left edge: x is 130 when the button starts at 125
        // and 55 when it starts at 50. Row 170 is within its height of 144 to 180.
        EXPECT_EQ(uitest::Hex(px.At(okx, 170)), "#2BA2F9");
        // Where Cancel stands in a two-button row (beyond the lone OK's right edge at 245).
        EXPECT_EQ(uitest::Hex(px.At(300, 170)), shot.type == ZkMessageBox::TypeOkOnly ? "#17212E" : "#798A9C");
        EXPECT_EQ(uitest::Hex(px.At(0, 100)), "#33374A");  // border
    }
}

TEST_F(BoxTest, OwnerIsDisabledWhileOpenAndTheBoxIsCentredOverIt) {
    HWND owner = uitest::MakeOwner(100, 120, 600, 400);
    ASSERT_TRUE(owner);
    bool disabled = false;
    RECT rc = {};
    HWND ownerOfBox = nullptr;
    Script s;
    s.Then(BoxesOpen(1), [&] {
        HWND b = NewestBox();
        // Enabled state, position and owner can only be observed while the box is up, so they are
        // stored here before the click that ends it.
        disabled = !::IsWindowEnabled(owner);
        ::GetWindowRect(b, &rc);
        ownerOfBox = ::GetWindow(b, GW_OWNER);
        wintest::ClickControl(b, L"OK_Btn");
    });
    s.Start();
    EXPECT_TRUE(ZkMessageBox::Show(owner, ZkMessageBox::TypeOkCancel, L"", L"c"));
    EXPECT_TRUE(disabled);
    EXPECT_EQ(ownerOfBox, owner);
    // Show has to enable the owner again before it returns, or the caller's window would stay deaf
    // to mouse and keyboard.
    EXPECT_TRUE(::IsWindowEnabled(owner));
    EXPECT_EQ(rc.right - rc.left, 370);
    EXPECT_EQ(rc.bottom - rc.top, 208);
    // The owner's centre is 100 + 600 / 2 = 400 across and 120 + 400 / 2 = 320 down, so the box
    // spans 215 to 585 and 216 to 424.
    EXPECT_EQ((rc.left + rc.right) / 2, 400);
    EXPECT_EQ((rc.top + rc.bottom) / 2, 320);
    ::DestroyWindow(owner);
}

TEST_F(BoxTest, WithoutOwnerCentredOnTheWorkAreaAndNothingDisabled) {
    // A second window of this thread that is not passed as owner; it must keep taking input while
    // the box is open.
    HWND bystander = uitest::MakeOwner(0, 0, 50, 50);
    bool stillEnabled = false;
    RECT rc = {};
    Script s;
    s.Then(BoxesOpen(1), [&] {
        HWND b = NewestBox();
        stillEnabled = ::IsWindowEnabled(bystander) != FALSE;
        ::GetWindowRect(b, &rc);
        ::PostMessageW(b, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    });
    s.Start();
    EXPECT_FALSE(ZkMessageBox::Show(nullptr, ZkMessageBox::TypeOkOnly, L"", L"c"));
    EXPECT_TRUE(stillEnabled);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoW(::MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST), &mi);
    // One pixel of tolerance covers the rounding when sizes and sums are halved as integers.
    EXPECT_NEAR((rc.left + rc.right) / 2, (mi.rcWork.left + mi.rcWork.right) / 2, 1);
    EXPECT_NEAR((rc.top + rc.bottom) / 2, (mi.rcWork.top + mi.rcWork.bottom) / 2, 1);
    ::DestroyWindow(bystander);
}

TEST_F(BoxTest, NestedBoxesEachAnswerForThemselves) {
    bool inner = false;
    bool firstDisabled = false;
    Script s;
    s.Then(BoxesOpen(1), [&] {
        HWND outer = NewestBox();
        // The inner Show runs inside the outer script's action, so it needs a script of its own.
        // That one waits for two boxes, which makes the newest box the inner one.
        Script innerScript;
        innerScript.Then(BoxesOpen(2), [&] {
            firstDisabled = !::IsWindowEnabled(outer);
            wintest::ClickControl(NewestBox(), L"OK_Btn");
        });
        innerScript.Start();
        inner = ZkMessageBox::Show(outer, ZkMessageBox::TypeOkCancel, L"", L"inner");
        // Ending the inner box must leave the outer one alive, still waiting for its own answer.
        // The different answers, true inside and false outside, would expose a result shared
        // between them.
        EXPECT_TRUE(::IsWindow(outer));
        wintest::ClickControl(outer, L"Cancel_Btn");
    });
    s.Start();
    EXPECT_FALSE(ZkMessageBox::Show(nullptr, ZkMessageBox::TypeOkCancel, L"", L"outer"));
    EXPECT_TRUE(inner);
    EXPECT_TRUE(firstDisabled);
}

TEST_F(BoxTest, OwnerDestroyedWhileOpenEndsTheBox) {
    HWND owner = uitest::MakeOwner(100, 100, 400, 300);
    Script s;
    // The owner is disabled at this point, but that blocks only mouse and keyboard input; a posted
    // WM_CLOSE still arrives. Windows destroys owned windows along with their owner, so Show must
    // notice that its box is gone and return false.
    s.Then(BoxesOpen(1), [&] { ::PostMessageW(owner, WM_CLOSE, 0, 0); });
    s.Start();
    EXPECT_FALSE(ZkMessageBox::Show(owner, ZkMessageBox::TypeOkCancel, L"", L"c"));
    EXPECT_FALSE(::IsWindow(owner));
    EXPECT_TRUE(wintest::ThreadWindows(L"MessageBox").empty());
}

TEST_F(BoxTest, QuitWhileOpenReachesTheCallersLoop) {
    HWND owner = uitest::MakeOwner(100, 100, 400, 300);
    Script s;
    s.Then(BoxesOpen(1), [&] {
        ::PostQuitMessage(5);
        ::DestroyWindow(owner);
    });
    s.Start();
    EXPECT_FALSE(ZkMessageBox::Show(owner, ZkMessageBox::TypeOkCancel, L"", L"c"));
    EXPECT_TRUE(wintest::ThreadWindows(L"MessageBox").empty());
    MSG msg;
    // The quit request must still be there after Show, with its exit code, so that the caller's
    // loop ends as well. Taking it off the queue here also keeps it from ending the message loops
    // of later tests.
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(BoxTest, QuitWithTheBoxStillUpTakesItDown) {
    Script s;
    // Unlike in the test before, nothing destroys the box from outside: it has no owner, so Show
    // itself must take it down on the quit request.
    s.Then(BoxesOpen(1), [&] { ::PostQuitMessage(3); });
    s.Start();
    EXPECT_FALSE(ZkMessageBox::Show(nullptr, ZkMessageBox::TypeOkOnly, L"", L"c"));
    EXPECT_TRUE(wintest::ThreadWindows(L"MessageBox").empty());
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}
