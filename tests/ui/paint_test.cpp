// Pixels of the windows painted into a DIB in-process, and the text box's scrolling,
// selection and copying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "test_env.h"
#include "image_cache.h"
#include "render.h"
#include "skin_resources.h"
#include "ui_test_support.h"
#include "zkbase/handles.h"

using namespace zkui;
using uitest::Hex;
using uitest::Pixels;
using uitest::SkinWindow;

namespace {

// Colours are 0xRRGGBB with no alpha, the form Pixels::At returns after masking off the top byte.
// kFill and kPicture differ, so a probe can tell whether the background picture was drawn over the
// plain fill. kTrack and kEditFill are equal, so the colour alone does not tell those two apart.
constexpr std::uint32_t kBorder = 0x33374A, kFill = 0x17212E, kPicture = 0x0D1825, kTrack = 0x1E2938,
                        kBar = 0x2BA2F9, kEditBorder = 0x7D8EAC, kEditFill = 0x1E2938, kCloseNormal = 0x717E8D,
                        kCloseHot = 0xD63B3F;

// Shift 0 gives blue, 8 green and 16 red. The result is a signed int because Near subtracts two of
// them, and an unsigned difference below zero would wrap.
int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// The tolerance is inclusive and holds for each channel on its own, not for their sum: with tol 3,
// 0x889199 matches 0x8B8E9C, but 0x8C9199 fails on red alone.
bool Near(std::uint32_t a, std::uint32_t b, int tol) {
    for (int s : {0, 8, 16})
        if (std::abs(Channel(a, s) - Channel(b, s)) > tol) return false;
    return true;
}

// Lines "line 1" .. "line n" joined by line feeds.
std::wstring Lines(int n) {
    // The feed goes before every line but the first, so the text has no trailing feed and n is
    // exactly the number of lines; Lines(0) is empty.
    std::wstring s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? L"\n" : L"") + std::wstring(L"line ") + std::to_wstring(i);
    return s;
}

}  // namespace

// Each test gets its own window built from MainWindow.xml. Tests feed it by sending messages,
// which are handled before SendMessageW returns, or by calling controls directly, and then read
// control state or render the paint manager into pixels. pm_ and edit_ are borrowed: the tree goes
// when the window is destroyed, so neither may be used to reach controls after that.
class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::EnsureSkin();
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // pm_ and edit_ without checking them again.
        ASSERT_TRUE(main_.CreateLikeLauncher(nullptr, L"Quellar Upgrade Version"));
        pm_ = &main_.m_PaintManager;
        edit_ = ControlAs<CRichEditUI>(pm_->FindControl(L"Msg_RichEdit"));
        ASSERT_TRUE(edit_);
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, and a test may have closed the window itself, so
        // the handle is checked first.
        if (::IsWindow(main_)) ::DestroyWindow(main_);
    }
    SkinWindow main_{L"MainWindow.xml"};
    CPaintManagerUI* pm_ = nullptr;
    CRichEditUI* edit_ = nullptr;
};

TEST_F(PaintTest, UpdateWindowPixels) {
    // A width of 165 makes column 164 the last one of the bar and 165 the first of the bare track;
    // the two probes on either side of that edge depend on it.
    pm_->FindControl(L"Progress_Label")->SetFixedWidth(165);
    edit_->SetText(L"Zorvik 1.0.0.2\n修复了若干问题");
    Pixels px = uitest::Render(*pm_);
    ASSERT_EQ(px.width, 500);
    ASSERT_EQ(px.height, 310);
    uitest::SavePng(px, uitest::WorkDir() + L"main_window.png");

    // Right and bottom edges are exclusive: a 500 x 310 window has its last column at 499 and its
    // last row at 309. The bar probe starts at x 1 and the track probe ends at 498 because the
    // window border takes the outer columns. The text box covers 35..465 by 60..210, so its border
    // shows at 35, 464 and 209.
    struct Probe {
        const char* what;
        int x, y;
        std::uint32_t rgb;
    } probes[] = {
        {"border left", 0, 150, kBorder},
        {"border right", 499, 150, kBorder},
        {"border top", 250, 0, kBorder},
        {"border bottom", 250, 309, kBorder},
        {"picture over the fill", 250, 295, kPicture},
        {"picture left of the text box", 20, 150, kPicture},
        {"bar start", 0 + 1, 275, kBar},
        {"bar end", 164, 275, kBar},
        {"track after the bar", 165, 275, kTrack},
        {"track end", 498, 277, kTrack},
        {"text box border left", 35, 150, kEditBorder},
        {"text box border right", 464, 150, kEditBorder},
        {"text box border bottom", 250, 209, kEditBorder},
        {"text box fill", 300, 190, kEditFill},
        {"close glyph, normal", 482, 18, kCloseNormal},
        {"close glyph corner, normal", 474, 10, kCloseNormal},
    };
    // Comparing the Hex strings makes a failure print readable colours, and EXPECT lets one run
    // report every wrong probe.
    for (const Probe& p : probes) EXPECT_EQ(Hex(px.At(p.x, p.y)), Hex(p.rgb)) << p.what;
    // Nothing of the fill colour shows: the picture covers it.
    int fill_pixels = 0;
    // The area lies below the progress bar and inside the one-pixel window border, so only the
    // background can show there.
    for (int y = 280; y < 309; ++y)
        for (int x = 1; x < 499; ++x) fill_pixels += px.At(x, y) == kFill;
    EXPECT_EQ(fill_pixels, 0);
    // The logo is orange.
    EXPECT_TRUE(Near(px.At(17, 13), 0xF18400, 8)) << Hex(px.At(17, 13));
}

TEST_F(PaintTest, CloseButtonHotAndPushedFrames) {
    CControlUI* close = pm_->FindControl(L"MainWindow_Close_Btn");
    // Mouse over it (as the paint manager sees a move), then pressed.
    ::SendMessageW(main_, WM_MOUSEMOVE, 0, MAKELPARAM(482, 18));
    // The move was sent, not posted, so the hot control is already updated here.
    EXPECT_EQ(pm_->GetHot(), close);
    EXPECT_EQ(Hex(uitest::Render(*pm_).At(482, 18)), Hex(kCloseHot));
    ::SendMessageW(main_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(482, 18));
    // The pushed frame is expected to have the same colour as the hot one at this pixel.
    EXPECT_EQ(Hex(uitest::Render(*pm_).At(482, 18)), Hex(kCloseHot));
    ::SendMessageW(main_, WM_LBUTTONUP, 0, MAKELPARAM(482, 18));
    // The release is over the button that was pressed, which makes it one click. The size is
    // asserted because the next line indexes the list.
    ASSERT_EQ(main_.clicks.size(), 1u);
    EXPECT_EQ(main_.clicks[0], L"MainWindow_Close_Btn");
    ::SendMessageW(main_, WM_MOUSEMOVE, 0, MAKELPARAM(250, 150));
    EXPECT_EQ(Hex(uitest::Render(*pm_).At(482, 18)), Hex(kCloseNormal));
}

TEST_F(PaintTest, ScrollBarOnlyWhenTheTextIsTallerThanTheBox) {
    // A short text is laid out first only to measure the text area and the line height, which the
    // layout pass has to settle before they are read.
    edit_->SetText(L"x");
    pm_->UpdateLayout();
    RECT text = edit_->GetTextRect();
    // Integer division counts whole lines only: an area of 100 px with 18 px lines would give 5.
    // The test then uses exactly that many lines and one more, the two sides of the point where
    // the bar appears.
    int fit = (text.bottom - text.top) / edit_->GetLineHeight();
    ASSERT_GT(fit, 2);

    edit_->SetText(Lines(fit));
    pm_->UpdateLayout();
    EXPECT_EQ(edit_->GetLineCount(), fit);
    EXPECT_FALSE(edit_->IsScrollBarShown());
    Pixels px = uitest::Render(*pm_);
    // Stops before column 464, which is the box's own border.
    for (int x = 455; x < 464; ++x) EXPECT_EQ(Hex(px.At(x, 100)), Hex(kEditFill)) << "no bar at x " << x;

    edit_->SetText(Lines(fit + 1));
    pm_->UpdateLayout();
    ASSERT_TRUE(edit_->IsScrollBarShown());
    CScrollBarUI* bar = edit_->GetVerticalScrollBar();
    const RECT& rc = bar->GetPos();
    // The bar is 6 px wide, spans the full height of the box and ends at its outer right edge, so
    // its last column covers the border at 464.
    EXPECT_EQ(rc.left, 459);
    EXPECT_EQ(rc.right, 465);
    EXPECT_EQ(rc.top, 60);
    EXPECT_EQ(rc.bottom, 210);
    const RECT& thumb = bar->GetThumbRect();
    // The bar starts at 60 and the arrow button takes 6 px, so an unscrolled thumb starts at 66.
    EXPECT_EQ(thumb.top, 66) << "below the 6 px arrow button";
    EXPECT_GE(thumb.bottom - thumb.top, 6);
    // The lower arrow button starts at 210 - 6 = 204. A thumb ending above it leaves room to
    // scroll.
    EXPECT_LT(thumb.bottom, 204);
    px = uitest::Render(*pm_);
    uitest::SavePng(px, uitest::WorkDir() + L"scrollbar.png");
    // Half blending averages the channels: red is (0x68 + 0x1E) / 2 = 0x43 over the fill and (0x68
    // + 0x7D) / 2 = 0x72 over the border. The row through the thumb's middle keeps clear of its
    // ends.
    int y = (thumb.top + thumb.bottom) / 2;
    // Half-transparent #687385 over the box's fill, across exactly 6 px.
    for (int x = 459; x < 464; ++x) EXPECT_TRUE(Near(px.At(x, y), 0x434E5E, 6)) << x << " " << Hex(px.At(x, y));
    // Its last column lies over the box's border (#7D8EAC).
    EXPECT_TRUE(Near(px.At(464, y), 0x728199, 6)) << Hex(px.At(464, y));
    EXPECT_EQ(Hex(px.At(458, y)), Hex(kEditFill));
    // The arrow buttons draw nothing.
    EXPECT_EQ(Hex(px.At(461, 63)), Hex(kEditFill));
}

TEST_F(PaintTest, ChineseTextDrawsGlyphsNotBoxes) {
    // Each character alone in the title label (font 1): different characters must give
    // different, non-empty ink; missing glyphs would all be the same box.
    auto* title = ControlAs<CLabelUI>(ControlAs<CContainerUI>(ControlAs<CContainerUI>(pm_->GetRoot())->GetItemAt(0))->GetItemAt(1));
    // The title is reached by its position in the tree, as second item of the root's first item,
    // so reordering the layout file breaks this lookup.
    ASSERT_TRUE(title);
    // Equal shapes collapse in the set, so its size is the number of distinct glyphs.
    std::set<std::vector<bool>> shapes;
    for (const wchar_t* ch : {L"升", L"级", L"载", L"提"}) {
        title->SetText(ch);
        Pixels px = uitest::Render(*pm_);
        std::vector<bool> ink;
        int count = 0;
        for (int y = 2; y < 34; ++y)
            for (int x = 36; x < 70; ++x) {
                // The wide tolerance around the text colour also counts many of the smoothed edge
                // pixels. Pixels are stored row by row over a fixed area, so two vectors are equal
                // only if the same positions carry ink.
                bool on = Near(px.At(x, y), 0xA4B8C8, 60);
                ink.push_back(on);
                count += on;
            }
        EXPECT_GT(count, 10) << "no ink";
        shapes.insert(ink);
    }
    EXPECT_EQ(shapes.size(), 4u) << "glyph shapes repeat: boxes instead of characters";
}

TEST_F(PaintTest, MessageBoxPixelsAndMultiLineTextFromTheTop) {
    SkinWindow box(L"MessageBox.xml");
    ASSERT_TRUE(box.CreateLikeLauncher());
    CPaintManagerUI& pm = box.m_PaintManager;
    auto* content = ControlAs<CLabelUI>(pm.FindControl(L"Content_Label"));
    content->SetText(L"升级尚未完成，确定退出？");
    Pixels px = uitest::Render(pm);
    uitest::SavePng(px, uitest::WorkDir() + L"message_box.png");
    EXPECT_EQ(Hex(px.At(0, 100)), Hex(kBorder));
    EXPECT_EQ(Hex(px.At(100, 100)), Hex(kFill));
    EXPECT_EQ(Hex(px.At(60, 146)), Hex(0x2BA2F9)) << "OK, normal frame";
    EXPECT_EQ(Hex(px.At(205, 146)), Hex(0x798A9C)) << "Cancel, normal frame";
    EXPECT_EQ(Hex(px.At(50, 144)), Hex(kFill)) << "rounded corner is transparent";
    // The one-line message starts at the label's top: ink above its middle only.
    int top_ink = 0, low_ink = 0;
    // The scan covers exactly the label, 60..310 by 36..144. The split at 70 is 34 px below its
    // top, well above the middle at 90, so a vertically centred line would put ink in the lower
    // part.
    for (int y = 36; y < 144; ++y)
        for (int x = 60; x < 310; ++x)
            if (px.At(x, y) != kFill) (y < 70 ? top_ink : low_ink)++;
    EXPECT_GT(top_ink, 20);
    EXPECT_EQ(low_ink, 0);
    // "&" is an ordinary character: "A&B" inks more columns than "AB" (no underlined B).
    auto* title = ControlAs<CLabelUI>(pm.FindControl(L"Title_Label"));
    // Counts the columns of the title strip that hold at least one pixel other than the fill. It
    // changes the title's text as it goes and leaves the last one set.
    auto columns = [&](const wchar_t* text) {
        title->SetText(text);
        Pixels p = uitest::Render(pm);
        int n = 0;
        for (int x = 16; x < 338; ++x) {
            bool ink = false;
            for (int y = 4; y < 32; ++y) ink = ink || p.At(x, y) != kFill;
            n += ink;
        }
        return n;
    };
    // Were "&" taken as a prefix, the text would be no wider than "AB" and only an underline could
    // add ink. The margin of 2 asks for a real extra glyph.
    EXPECT_GT(columns(L"A&B"), columns(L"AB") + 2);

    // Long content wraps inside the 250 x 108 area; with Cancel hidden OK stands centred.
    content->SetText(L"The update could not be downloaded. Please download and install the latest "
                     L"version of Zorvik by hand, then start it again.");
    pm.FindControl(L"Cancel_Btn")->SetVisible(false);
    px = uitest::Render(pm);
    uitest::SavePng(px, uitest::WorkDir() + L"message_box_ok_only.png");
    // The bounds start inverted, at the window's size and at 0, so the first inked pixel sets all
    // four. With no ink at all ink_top stays 208 and the check against 50 fails.
    int ink_left = 370, ink_right = 0, ink_top = 208, ink_bottom = 0;
    // Columns run across the whole window inside its border, not just the label, so text that
    // fails to wrap is seen outside 60..310.
    for (int y = 36; y < 144; ++y)
        for (int x = 1; x < 369; ++x)
            if (px.At(x, y) != kFill) {
                ink_left = std::min(ink_left, x);
                ink_right = std::max(ink_right, x);
                ink_top = std::min(ink_top, y);
                ink_bottom = std::max(ink_bottom, y);
            }
    EXPECT_GE(ink_left, 60);
    EXPECT_LT(ink_right, 310);
    EXPECT_LT(ink_top, 50) << "starts at the top";
    EXPECT_GT(ink_bottom - ink_top, 30) << "several lines";
    // The centred button is 120 px wide in a 370 px window: (370 - 120) / 2 = 125, ending at 245.
    // The next probe, at 250, is just right of it.
    EXPECT_EQ(Hex(px.At(130, 146)), Hex(0x2BA2F9)) << "OK at 125..245";
    EXPECT_EQ(Hex(px.At(250, 160)), Hex(kFill)) << "no Cancel";
    ::DestroyWindow(box);
}

TEST(BadSkinInput, UndecodableImageIsSkippedAndUndefinedFontFallsBack) {
    uitest::EnsureSkin();
    std::wstring junk = uitest::WorkDir() + L"broken.png";
    // The 17 bytes are the 8-byte PNG signature, the 8 characters of " garbage" and the literal's
    // terminating null. The file looks like a PNG by its start but holds no valid chunk. The
    // explicit length keeps the null in.
    ASSERT_TRUE(zktest::WriteFileBytes(junk, std::string("\x89PNG\r\n\x1a\n garbage", 17)));
    // Copies character by character, which gives correct UTF-8 only while the scratch path is
    // plain ASCII.
    std::string utf8(junk.begin(), junk.end());
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // The layout defines no fonts, so id 7 is unknown. The two floating labels lie low in the
    // window, away from the fill pixel probed at (2, 2).
    std::string xml = "<Window size=\"60,40\"><VerticalLayout bkcolor=\"#FF112233\" bkimage=\"" + utf8 +
                      "\" bordersize=\"2\" bordercolor=\"#00445566\"><Label name=\"t\" text=\"A&amp;B\" font=\"7\" "
                      "textcolor=\"#FFFFFFFF\" bkimage=\"img/none.png\"/>"
                      "<Label float=\"true\" pos=\"40,30\" width=\"10\" height=\"5\" bkcolor=\"#80FFFFFF\"/>"
                      "<Label float=\"true\" pos=\"20,30\" width=\"10\" height=\"5\" bkcolor=\"#00FF0000\"/>"
                      "</VerticalLayout></Window>";
    std::unique_ptr<CControlUI> root = builder.CreateFromBytes(xml, &pm);
    ASSERT_TRUE(root);
    // The manager takes over the tree, so root is empty from here on and controls are looked up
    // through pm.
    pm.AttachDialog(std::move(root));
    auto* label = ControlAs<CLabelUI>(pm.FindControl(L"t"));
    EXPECT_EQ(pm.GetFont(7), pm.GetDefaultFont());
    EXPECT_EQ(pm.GetFont(label->GetFont()), pm.GetDefaultFont());
    // No window exists here; the size of the picture comes from the layout's size attribute.
    Pixels px = uitest::Render(pm);
    ASSERT_EQ(px.width, 60);
    EXPECT_EQ(Hex(px.At(0, 0)), Hex(0x445566)) << "border alpha is ignored";
    EXPECT_EQ(Hex(px.At(2, 2)), Hex(0x112233)) << "fill drawn, broken picture skipped";
    // Alpha 0x80 is 128 of 255: red is 255 * 128 / 255 + 0x11 * 127 / 255, about 136 or 0x88.
    EXPECT_TRUE(Near(px.At(45, 32), 0x889199, 3)) << "half-transparent fill blends: " << Hex(px.At(45, 32));
    EXPECT_EQ(Hex(px.At(25, 32)), Hex(0x112233)) << "alpha 0 draws nothing";
    // Only pure white counts, which is the text colour. The half-transparent white label blends to
    // about 0x889199 and so adds nothing.
    int ink = 0;
    for (int y = 2; y < 38; ++y)
        for (int x = 2; x < 58; ++x) ink += px.At(x, y) == 0xFFFFFF;
    EXPECT_GT(ink, 5) << "the text is drawn with the default font";
}

TEST_F(PaintTest, TextBoxScrollsWithWheelAndThumb) {
    edit_->SetText(Lines(40));
    ::UpdateWindow(main_);
    // No layout call was needed: the pending paint that UpdateWindow forces also lays the tree
    // out.
    ASSERT_TRUE(edit_->IsScrollBarShown());
    RECT wr;
    ::GetWindowRect(main_, &wr);
    // The wheel message carries screen coordinates, unlike the button and move messages, which use
    // client ones. The window has no frame, so the offset (200, 120) is also a client point,
    // inside the text box.
    POINT screen = {wr.left + 200, wr.top + 120};
    ::SendMessageW(main_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
    int after_wheel = edit_->GetScrollPos();
    // One notch towards the user scrolls down three lines.
    EXPECT_EQ(after_wheel, 3 * edit_->GetLineHeight());
    ::SendMessageW(main_, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(edit_->GetScrollPos(), 0);

    // Drag the thumb to the bottom of its track: the text ends scrolled to its last line.
    CScrollBarUI* bar = edit_->GetVerticalScrollBar();
    // A copy, so the grab point stays that of the undragged thumb while the bar moves. The drag of
    // 400 px ends below the 310 px window, far past the track, so the position has to be limited
    // to the scroll range.
    RECT thumb = bar->GetThumbRect();
    int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
    ::SendMessageW(main_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    EXPECT_TRUE(bar->IsThumbPushed());
    ::SendMessageW(main_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y + 400));
    ::SendMessageW(main_, WM_LBUTTONUP, 0, MAKELPARAM(x, y + 400));
    EXPECT_FALSE(bar->IsThumbPushed());
    EXPECT_EQ(edit_->GetScrollPos(), bar->GetScrollRange());
    EXPECT_GT(bar->GetScrollRange(), 0);
    EXPECT_EQ(bar->GetThumbRect().bottom, 204);
}

TEST_F(PaintTest, ThumbDragSurvivesALayoutPassOfTheWindow) {
    edit_->SetText(Lines(40));
    ::UpdateWindow(main_);
    CScrollBarUI* bar = edit_->GetVerticalScrollBar();
    // Taken before the drag; all later moves are offsets from this first grab point.
    RECT thumb = bar->GetThumbRect();
    int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
    ::SendMessageW(main_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::SendMessageW(main_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y + 10));
    const int moved = edit_->GetScrollPos();
    EXPECT_GT(moved, 0);
    // Mid-drag the whole tree is laid out again (as after a size change): the text box keeps
    // its bar, so the window keeps it as the control that holds the mouse.
    pm_->NeedUpdate();
    ::UpdateWindow(main_);
    // Shows that the layout pass really ran during the drag. Without it the capture check below
    // would prove nothing.
    EXPECT_FALSE(pm_->IsUpdateNeeded());
    EXPECT_EQ(pm_->GetCaptured(), bar);
    // The drag follows the pointer off the bar, and the release ends it.
    ::SendMessageW(main_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x - 200, y + 20));
    // The pointer is 200 px left of the bar here, so only its vertical travel, now 20 px instead
    // of 10, can explain the further scrolling.
    const int dragged = edit_->GetScrollPos();
    EXPECT_GT(dragged, moved);
    ::SendMessageW(main_, WM_LBUTTONUP, 0, MAKELPARAM(x - 200, y + 20));
    EXPECT_FALSE(bar->IsThumbPushed());
    ::SendMessageW(main_, WM_MOUSEMOVE, 0, MAKELPARAM(x, y + 60));
    // The pointer is 60 px below the grab point, so a drag still alive would have scrolled
    // further.
    EXPECT_EQ(edit_->GetScrollPos(), dragged) << "a move with no button held does not scroll";
}

TEST_F(PaintTest, TextBoxSelectionAndCopy) {
    edit_->SetText(L"alpha beta\ngamma");
    ::UpdateWindow(main_);
    RECT text = edit_->GetTextRect();
    // The drag points are the middles of the first and second rows: with a line height of 16 they
    // lie 8 and 24 px below the text's top. The end point is near the right edge, past the short
    // "gamma", so the selection has to stop at the end of that line.
    int lh = edit_->GetLineHeight();
    // Drag from before "alpha" to the end of the second line.
    ::SendMessageW(main_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(text.left, text.top + lh / 2));
    ::SendMessageW(main_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(text.right - 4, text.top + lh + lh / 2));
    ::SendMessageW(main_, WM_LBUTTONUP, 0, MAKELPARAM(text.right - 4, text.top + lh + lh / 2));
    EXPECT_EQ(edit_->GetSelText(), L"alpha beta\ngamma");
    // The key message goes to the window, and the focus decides which control gets it.
    EXPECT_TRUE(edit_->IsFocused());

    // Ctrl+C with the box focused puts CR LF text on the clipboard (emptied first: it
    // outlives processes).
    ASSERT_TRUE(::OpenClipboard(main_));
    ::EmptyClipboard();
    ::CloseClipboard();
    // A sent key message does not change the thread's key state, so Ctrl is set by hand in the
    // state table. The high bit, 0x80, means the key is down.
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    ::SendMessageW(main_, WM_KEYDOWN, 'C', 0);
    // Ctrl is released again, or later tests on this thread would see it held.
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    ASSERT_TRUE(::OpenClipboard(main_));
    HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    // The handle still belongs to the clipboard, so the text is copied out before the clipboard is
    // closed and the handle is not freed. With no text there the copy is empty and the comparison
    // below fails.
    std::wstring copied = data ? static_cast<const wchar_t*>(::GlobalLock(data)) : L"";
    if (data) ::GlobalUnlock(data);
    ::CloseClipboard();
    EXPECT_EQ(copied, L"alpha beta\r\ngamma");

    // Read-only: typing changes nothing.
    ::SendMessageW(main_, WM_CHAR, L'x', 0);
    EXPECT_EQ(edit_->GetText(), L"alpha beta\ngamma");
}

TEST_F(PaintTest, WrapsLongTextAtWordsAndKeepsEmptyLines) {
    edit_->SetText(L"A\n\nB");
    pm_->UpdateLayout();
    ASSERT_EQ(edit_->GetLineCount(), 3);
    // Lines count from 0, so 1 is the empty one between the two feeds.
    EXPECT_EQ(edit_->GetLine(1), L"");
    std::wstring words;
    // Gives "word0 word1 ... word59" with single spaces, the only places where a line may break.
    for (int i = 0; i < 60; ++i) words += (i ? L" word" : L"word") + std::to_wstring(i);
    edit_->SetText(words);
    pm_->UpdateLayout();
    ASSERT_GT(edit_->GetLineCount(), 2);
    for (int i = 0; i < edit_->GetLineCount(); ++i) {
        std::wstring line = edit_->GetLine(i);
        ASSERT_FALSE(line.empty());
        // rfind with position 0 matches only at the start, so this is a prefix test. A break
        // inside "word12" would start the next line with something like "rd12" or "2" and fail.
        EXPECT_EQ(line.rfind(L"word", 0), 0u) << "a line starts with a whole word: " << std::string(line.begin(), line.end());
        // The space at a break is dropped: it neither ends one line nor starts the next.
        EXPECT_NE(line.back(), L' ');
    }
}

TEST(ImageStrings, SourcePartStretchedWithoutBleedingAndStateFallback) {
    uitest::EnsureSkin();
    CPaintManagerUI pm;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root = builder.CreateFromBytes(
        "<Window size=\"330,200\"><HorizontalLayout bkcolor=\"#FF000000\">"
        "<Label name=\"hot\" width=\"240\" height=\"72\" bkimage=\"file='img/buttonA.png' source='0,36,120,72'\"/>"
        "<Label name=\"clip\" width=\"30\" height=\"50\" bkimage=\"file='img/buttonB.png' source='0,72,120,500'\"/>"
        "<Button name=\"b\" width=\"30\" height=\"36\" normalimage=\"file='img/buttonB.png' source='0,0,120,36'\" "
        "hotimage=\"file='img/nothing.png'\"/>"
        "<Button name=\"c\" width=\"30\" height=\"36\" normalimage=\"file='img/buttonB.png' source='0,0,120,36'\" "
        "hotimage=\"file='img/buttonB.png' source='0,200,120,236'\"/></HorizontalLayout></Window>",
        &pm);
    ASSERT_TRUE(root);
    pm.AttachDialog(std::move(root));
    Pixels px = uitest::Render(pm);
    // The hot frame doubled in size: its colour everywhere inside, also next to the frame
    // boundaries where a plain stretch would pull in the neighbouring frames.
    for (int y : {1, 2, 36, 69, 70})
        EXPECT_EQ(Hex(px.At(120, y)), Hex(0x4BB0FA)) << "row " << y;
    // A source running past the image is cut at the image's edge: only the pushed frame.
    EXPECT_EQ(Hex(px.At(255, 25)), Hex(0x687787));
    // Near the bottom of the 50 px label: what is left of the source after the cut fills the whole
    // height, not just a share of it.
    EXPECT_EQ(Hex(px.At(255, 48)), Hex(0x687787));
    // A hot image that draws nothing falls back to the normal image: one that is missing, and
    // one whose part lies below the image (cut to nothing).
    for (const char* name : {"b", "c"}) {
        // The range of one char is widened to a one-letter wide name.
        CControlUI* button = pm.FindControl(std::wstring(name, name + 1));
        TEventUI enter;
        // The event goes straight to the button, without a window or a mouse message.
        enter.Type = UIEVENT_MOUSEENTER;
        button->Event(enter);
        // Makes sure the button is hot, so the normal frame seen below is the fallback and not
        // just the picture of a button at rest.
        ASSERT_TRUE(ControlAs<CButtonUI>(button)->IsHot());
        px = uitest::Render(pm);
        const RECT& at = button->GetPos();
        EXPECT_EQ(Hex(px.At((at.left + at.right) / 2, 18)), Hex(0x798A9C)) << "button " << name;
    }
}

// The window's background (500 x 340, squeezed into 500 x 310): an opaque image is stretched by
// GDI's halftone mode, which must give what the bilinear stretch of an image with transparency
// gives and stay opaque; an image with transparency keeps it.
TEST(ImageStrings, OpaqueImageSqueezedAsBilinearWouldAndTransparencyKept) {
    uitest::EnsureSkin();
    // Gives null when the file cannot be loaded; the callers assert on the result.
    auto load = [](const wchar_t* path) {
        std::string bytes;
        return LoadSkinFile(path, SkinFileKind::Image, bytes) ? DecodeImage(bytes) : nullptr;
    };
    // What the part of image at its source size becomes when stretched to w x h.
    auto draw = [](const ImageData& image, int w, int h) {
        // The buffer starts as zeros, so if the bitmap or the DC cannot be made, the background
        // comes back with alpha 0 and fails the opacity count.
        std::vector<std::uint32_t> out(static_cast<size_t>(w) * h);
        void* bits = nullptr;
        // Locals are destroyed in reverse order: the selection scope ends first, then the DC goes,
        // then the bitmap. GDI does not delete a bitmap that is still selected into a DC.
        zk::BitmapHandle dib(CreateDib32(nullptr, w, h, &bits));
        zk::MemoryDc dc(::CreateCompatibleDC(nullptr));
        if (!dib || !dc) return out;
        zk::SelectObjectScope select(dc.get(), dib.get());
        EXPECT_TRUE(DrawImagePart(dc.get(), image, RECT{0, 0, w, h}, RECT{0, 0, image.width, image.height}));
        ::GdiFlush();
        // GDI may batch its drawing, so it is flushed before the bits are read directly. They
        // belong to the bitmap and are copied, at 4 bytes a pixel, before it is destroyed.
        std::memcpy(out.data(), bits, out.size() * 4);
        return out;
    };
    const std::unique_ptr<ImageData> bg = load(L"img/pic_bg.png");
    ASSERT_TRUE(bg);
    // The source rectangle below is written out as 500 x 340, and the test needs a real squeeze
    // from 340 to 310 rows.
    ASSERT_EQ(bg->height, 340);
    std::vector<std::uint32_t> want(500u * 310u);
    // The bilinear result is the reference; the draw through GDI is measured against it.
    ASSERT_TRUE(StretchBilinear(*bg, RECT{0, 0, 500, 340}, want.data(), 500, 310));
    const std::vector<std::uint32_t> got = draw(*bg, 500, 310);
    int worst = 0;
    size_t notOpaque = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if ((got[i] >> 24) != 0xFF) ++notOpaque;
        // Only the colour channels are compared here; alpha has its own, exact check above.
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(static_cast<int>((got[i] >> shift) & 0xFF) -
                                             static_cast<int>((want[i] >> shift) & 0xFF)));
    }
    EXPECT_EQ(notOpaque, 0u);
    EXPECT_LE(worst, 2) << "largest difference of a channel from the bilinear squeeze";

    // The close button's frames have transparent corners: stretched, they stay see-through.
    const std::unique_ptr<ImageData> close = load(L"img/icon_close.png");
    ASSERT_TRUE(close);
    const std::vector<std::uint32_t> icon = draw(*close, close->width * 2, close->height * 2);
    // One pixel that is not fully opaque is enough to show that the alpha channel survived the
    // stretch.
    EXPECT_TRUE(std::any_of(icon.begin(), icon.end(), [](std::uint32_t p) { return (p >> 24) != 0xFF; }));
}

TEST(Fills, OpaqueAndTranslucentColoursOverWhatIsBelow) {
    uitest::EnsureSkin();
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // Four labels of 50 px stand side by side over the base colour, so the edges are at 50, 100
    // and 150 and the probes at 25, 75, 125 and 175 hit the middles.
    std::unique_ptr<CControlUI> root = builder.CreateFromBytes(
        "<Window size=\"200,50\"><HorizontalLayout bkcolor=\"#FF204060\">"
        "<Label width=\"50\" bkcolor=\"#80FFFFFF\"/><Label width=\"50\" bkcolor=\"#FFFF0000\"/>"
        "<Label width=\"50\" bkcolor=\"#00FFFFFF\"/><Label width=\"50\" bkcolor=\"#40000000\"/>"
        "</HorizontalLayout></Window>",
        &pm);
    ASSERT_TRUE(root);
    pm.AttachDialog(std::move(root));
    Pixels px = uitest::Render(pm);
    // Red is 128 + 0x20 * 127 / 255, about 144 or 0x90.
    EXPECT_TRUE(Near(px.At(25, 25), 0x90A0B0, 1)) << "half white over #204060: " << Hex(px.At(25, 25));
    EXPECT_EQ(Hex(px.At(75, 25)), Hex(0xFF0000)) << "opaque";
    EXPECT_EQ(Hex(px.At(125, 25)), Hex(0x204060)) << "alpha 0 draws nothing";
    // Black at alpha 0x40 leaves 191 / 255 of the base: 0x20 becomes about 24 or 0x18, and 0x60
    // about 72 or 0x48.
    EXPECT_TRUE(Near(px.At(175, 25), 0x183048, 1)) << "quarter black: " << Hex(px.At(175, 25));
    // The edges are exact: no blending spills into the neighbours.
    EXPECT_TRUE(Near(px.At(49, 0), 0x90A0B0, 1));
    // Columns 49 and 50 are the last of the translucent label and the first of the opaque one; the
    // rows probed are the top and the bottom one.
    EXPECT_EQ(Hex(px.At(50, 49)), Hex(0xFF0000));
}
