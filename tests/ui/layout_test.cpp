// Every rectangle of both windows, built from the embedded skin package into real windows.
#include <gtest/gtest.h>

#include "ui_test_support.h"

using namespace zkui;
using uitest::SkinWindow;

namespace {

struct Expect {
    const char* what;
    CControlUI* control;
    RECT rc;
};

// A missing control stops the table there, because ASSERT leaves this function, though not the
// calling test. A wrong rectangle is reported and the next row is still checked.
void CheckAll(const std::vector<Expect>& table) {
    for (const Expect& e : table) {
        ASSERT_NE(e.control, nullptr) << e.what;
        const RECT& got = e.control->GetPos();
        EXPECT_TRUE(::EqualRect(&got, &e.rc)) << e.what << ": got " << got.left << "," << got.top << "," << got.right
                                              << "," << got.bottom << " want " << e.rc.left << "," << e.rc.top << ","
                                              << e.rc.right << "," << e.rc.bottom;
    }
}

// A parent that is not a container gives nullptr, which CheckAll then reports under the row's
// name.
CControlUI* Child(CControlUI* parent, int index) {
    auto* box = ControlAs<CContainerUI>(parent);
    return box ? box->GetItemAt(index) : nullptr;
}

}  // namespace

class LayoutTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, since their windows are built from the package.
    void SetUp() override { uitest::EnsureSkin(); }
};

TEST_F(LayoutTest, UpdateWindowRectangles) {
    SkinWindow wnd(L"MainWindow.xml");
    ASSERT_TRUE(wnd.CreateLikeLauncher(nullptr, L"Quellar Upgrade Version"));
    CPaintManagerUI& pm = wnd.m_PaintManager;
    RECT client;
    ::GetClientRect(wnd, &client);
    EXPECT_EQ(client.right, 500);
    EXPECT_EQ(client.bottom, 310);
    CControlUI* root = pm.GetRoot();
    CControlUI* strip = Child(root, 0);
    CControlUI* bar = pm.FindControl(L"Progress_Label");
    // The title fills what its neighbours leave: 500 - 36 on the left - 32 for the close button
    // gives 432 px, from 36 to 468. The bar starts with no width because the progress is 0 %.
    CheckAll({
        {"root", root, {0, 0, 500, 310}},
        {"title strip", strip, {0, 0, 500, 36}},
        {"logo", Child(strip, 0), {10, 10, 26, 26}},
        {"title", Child(strip, 1), {36, 0, 468, 36}},
        {"close", pm.FindControl(L"MainWindow_Close_Btn"), {468, 4, 496, 32}},
        {"text box", pm.FindControl(L"Msg_RichEdit"), {35, 60, 465, 210}},
        {"status", pm.FindControl(L"UpdateState_Label"), {10, 245, 490, 265}},
        {"track", Child(root, 3), {0, 272, 500, 278}},
        {"bar", bar, {0, 272, 0, 278}},
    });
    EXPECT_EQ(pm.FindControl(L"UpdateState_Label")->GetText(), L"升级中，请稍候...0%");

    // A floating control moves nothing else: a new width places it at once, and the tree is
    // not laid out again.
    ::UpdateWindow(wnd);
    // 33 % of the 500 px track is 165.
    bar->SetFixedWidth(165);
    EXPECT_FALSE(pm.IsUpdateNeeded());
    CheckAll({{"bar at 33 %", bar, {0, 272, 165, 278}}});
    bar->SetFixedWidth(500);
    // A full layout pass must keep the width set by hand and leave the track beneath it alone.
    pm.UpdateLayout();
    CheckAll({{"bar at 100 %", bar, {0, 272, 500, 278}}, {"track unchanged", Child(root, 3), {0, 272, 500, 278}}});
    bar->SetFixedWidth(-3);  // ignored
    EXPECT_EQ(bar->GetFixedWidth(), 500);
    ::DestroyWindow(wnd);
}

TEST_F(LayoutTest, MessageBoxRectanglesWithBothButtonsAndWithCancelHidden) {
    SkinWindow wnd(L"MessageBox.xml");
    ASSERT_TRUE(wnd.CreateLikeLauncher());
    CPaintManagerUI& pm = wnd.m_PaintManager;
    CControlUI* root = pm.GetRoot();
    CControlUI* row = Child(root, 2);
    // The button row shares out 370 px: two buttons of 120 and three gaps of 30 leave 40, so each
    // spacer gets 20. OK then starts at 20 + 30 = 50 and Cancel at 170 + 30 = 200.
    CheckAll({
        {"root", root, {0, 0, 370, 208}},
        {"title strip", Child(root, 0), {0, 0, 370, 36}},
        {"title", pm.FindControl(L"Title_Label"), {16, 4, 338, 32}},
        {"close", pm.FindControl(L"MessageBox_Close_Btn"), {338, 4, 366, 32}},
        {"content", pm.FindControl(L"Content_Label"), {60, 36, 310, 144}},
        {"button row", row, {0, 144, 370, 208}},
        {"left spacer", Child(row, 0), {0, 144, 20, 208}},
        {"OK", pm.FindControl(L"OK_Btn"), {50, 144, 170, 180}},
        {"Cancel", pm.FindControl(L"Cancel_Btn"), {200, 144, 320, 180}},
        {"right spacer", Child(row, 3), {350, 144, 370, 208}},
    });
    EXPECT_EQ(pm.FindControl(L"Title_Label")->GetText(), L"提示");

    pm.FindControl(L"Cancel_Btn")->SetVisible(false);
    pm.UpdateLayout();
    // The hidden button gives up its width and one gap: 370 - 120 - 2 * 30 = 190, or 95 for each
    // spacer. OK moves to 95 + 30 = 125, which centres it.
    CheckAll({
        {"left spacer alone", Child(row, 0), {0, 144, 95, 208}},
        {"OK alone", pm.FindControl(L"OK_Btn"), {125, 144, 245, 180}},
        {"right spacer alone", Child(row, 3), {275, 144, 370, 208}},
    });
    // Hidden controls are not hit.
    EXPECT_EQ(pm.FindControl(POINT{130, 150}), pm.FindControl(L"OK_Btn"));
    // Showing the button again must restore the first positions exactly, so hiding leaves no trace
    // in the layout.
    pm.FindControl(L"Cancel_Btn")->SetVisible(true);
    pm.UpdateLayout();
    CheckAll({{"OK again", pm.FindControl(L"OK_Btn"), {50, 144, 170, 180}}});
    ::DestroyWindow(wnd);
}

TEST_F(LayoutTest, ScrollBarStyleFromTheSkin) {
    SkinWindow wnd(L"MainWindow.xml");
    ASSERT_TRUE(wnd.CreateLikeLauncher());
    auto* edit = ControlAs<CRichEditUI>(wnd.m_PaintManager.FindControl(L"Msg_RichEdit"));
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->IsReadOnly());
    CScrollBarUI* bar = edit->GetVerticalScrollBar();
    ASSERT_TRUE(bar);
    // The same 6 px that the bar covers in the paint tests, from column 459 up to 465.
    EXPECT_EQ(bar->GetFixedWidth(), 6);
    ::DestroyWindow(wnd);
}

// The stacking rules on their own (no window involved).
TEST(LayoutRules, StretchRemainderPaddingAndAlignment) {
    // A width or height of 0 means the child stretches in that direction. The padding is given as
    // left, top, right, bottom.
    auto item = [](int w, int h, UiRect pad = UiRect()) {
        LayoutItem it;
        it.fixed_width = w;
        it.fixed_height = h;
        it.padding = pad;
        return it;
    };
    UiRect area = MakeRect(0, 0, 100, 50);
    // Three stretchable children over 100 px: 33, 33 and the remainder 34.
    auto h = LayoutHorizontal(area, area, 0, VAlign::Top, {item(0, 0), item(0, 0), item(0, 0)});
    EXPECT_EQ(h[0], MakeRect(0, 0, 33, 50));
    EXPECT_EQ(h[1], MakeRect(33, 0, 66, 50));
    EXPECT_EQ(h[2], MakeRect(66, 0, 100, 50));
    // Overfull: stretchable children get 0, never negative.
    auto over = LayoutHorizontal(area, area, 10, VAlign::Center, {item(80, 10), item(0, 0), item(40, 10)});
    // The fixed children and two gaps of 10 need 80 + 40 + 20 = 140 of the 100 px, so nothing
    // remains to share.
    EXPECT_EQ(over[1].Width(), 0);
    // Fixed children keep their size even when the row is overfull. Centred vertically, a height
    // of 10 in 50 starts at (50 - 10) / 2 = 20.
    EXPECT_EQ(over[0], MakeRect(0, 20, 80, 30));
    // Vertical: right alignment honours the right padding; bottom valign the bottom padding.
    auto v = LayoutVertical(area, area, 0, HAlign::Right, {item(20, 10, MakeRect(0, 0, 5, 0))});
    // 100 less the right padding of 5 puts the right edge at 95, and a width of 20 puts the left
    // one at 75.
    EXPECT_EQ(v[0], MakeRect(75, 0, 95, 10));
    auto b = LayoutHorizontal(area, area, 0, VAlign::Bottom, {item(20, 10, MakeRect(0, 0, 0, 3))});
    // From the bottom up: 50 - 3 = 47, and 47 - 10 = 37.
    EXPECT_EQ(b[0], MakeRect(0, 37, 20, 47));
    // Floating and invisible children take no room.
    LayoutItem fl = item(30, 5);
    fl.floating = true;
    fl.float_x = 7;
    fl.float_y = 9;
    LayoutItem hidden = item(50, 0);
    hidden.visible = false;
    // An inset that differs from the full area shows which of the two a child is placed in: the
    // floating one at (7, 9) lies outside it.
    UiRect inset_area = MakeRect(10, 10, 90, 40);
    auto mix = LayoutHorizontal(area, inset_area, 0, VAlign::Top, {fl, hidden, item(0, 0)});
    EXPECT_EQ(mix[0], MakeRect(7, 9, 37, 14)) << "floating: relative to the full rectangle";
    // The result holds one rectangle per child, in order, so a hidden child still has an entry and
    // later indexes do not shift.
    EXPECT_TRUE(mix[1].Empty());
    // The stretching child gets the full 80 px of the inset, since neither of the others takes a
    // share.
    EXPECT_EQ(mix[2], MakeRect(10, 10, 90, 40));
}
