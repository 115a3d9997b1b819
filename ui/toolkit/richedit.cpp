/*
 * Keeps one string and a list of wrapped line ranges into it, and scrolls, selects, edits and
 * paints from those two. SetPos, SetText and ReplaceSelection go through Relayout, which rebuilds
 * the ranges with Wrap and then hands line size, page, range and position to the scroll bar. The
 * selection is a pair of offsets into the string, so a new wrap leaves it valid. The scroll
 * position is held both here and in the bar, whose moves come back through OnScrollPosChanged.
 * Code that changes the text has to mark the wrap stale before it calls Relayout.
 */
#include "richedit.h"

#include <algorithm>
#include <cstring>

#include "paint_manager.h"
#include "render.h"
#include "scrollbar.h"
#include "ui_values.h"
#include "zkbase/handles.h"
#include "zkbase/scope_exit.h"

namespace zkui {
namespace {

constexpr int kTextMargin = 2;  // between the border and the text
constexpr std::uint32_t kSelectionColor = 0x803399FF;

// Wrap asks this about the characters on both sides of a gap, so a line may end before or after
// one of these with no space there.
bool IsBreakAnywhere(wchar_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

}  // namespace

CRichEditUI::CRichEditUI() = default;

// Selection and scroll position belong to the old text, so both return to zero. m_nScroll is
// cleared before the bar, so that the bar's call to OnScrollPosChanged finds nothing to change.
void CRichEditUI::SetText(const std::wstring& text) {
    m_sText = text;
    m_bWrapStale = true;
    m_selAnchor = m_selCaret = 0;
    m_nScroll = 0;
    if (GetVerticalScrollBar()) GetVerticalScrollBar()->SetScrollPos(0);
    Relayout();
    NeedUpdate();
}

void CRichEditUI::SetFont(int id) {
    m_iFont = id;
    m_bWrapStale = true;
    NeedUpdate();
}

void CRichEditUI::SetTextColor(std::uint32_t argb) {
    m_dwTextColor = argb;
    Invalidate();
}

std::wstring CRichEditUI::GetLine(int index) const {
    if (index < 0 || index >= GetLineCount()) return std::wstring();
    const Line& l = m_lines[static_cast<std::size_t>(index)];
    return m_sText.substr(static_cast<std::size_t>(l.start), static_cast<std::size_t>(l.length));
}

RECT CRichEditUI::GetTextRect() const { return TextRectFor(IsScrollBarShown()); }

// With no inset, a border of 1 and a 16-pixel bar, a box from 0 to 200 gives text from 3 to 197
// without the bar and from 3 to 182 with it. The height is the same either way, which Relayout
// relies on. A box too small for its margins gives an empty rectangle, not an inverted one.
RECT CRichEditUI::TextRectFor(bool barShown) const {
    RECT rc = {m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
               m_rcItem.bottom - m_rcInset.bottom};
    if (barShown && GetVerticalScrollBar()) rc.right -= GetVerticalScrollBar()->GetFixedWidth();
    int m = m_nBorderSize + kTextMargin;
    rc.left += m;
    rc.top += m;
    rc.bottom -= m;
    // With the bar shown it covers the right border; without, keep clear of the border.
    rc.right -= barShown ? kTextMargin : m;
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

bool CRichEditUI::IsScrollBarShown() const { return GetVerticalScrollBar() && GetVerticalScrollBar()->IsVisible(); }

int CRichEditUI::GetScrollPos() const { return m_nScroll; }

// Clamps to the content height less the view. A bar that moves calls OnScrollPosChanged, which has
// stored the position before the comparison below; that branch does the work when there is no bar
// to report back.
void CRichEditUI::SetScrollPos(int pos) {
    int view = GetTextRect().bottom - GetTextRect().top;
    int range = std::max(0, GetLineCount() * m_nLineHeight - view);
    pos = std::max(0, std::min(pos, range));
    if (GetVerticalScrollBar()) GetVerticalScrollBar()->SetScrollPos(pos);
    if (pos != m_nScroll) {
        m_nScroll = pos;
        Invalidate();
    }
}

void CRichEditUI::OnScrollPosChanged(int pos) {
    if (pos == m_nScroll) return;
    m_nScroll = pos;
    Invalidate();
}

void CRichEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"font") SetFont(ParseInt(value));
    else if (name == L"textcolor") SetTextColor(ParseColor(value));
    else if (name == L"readonly") SetReadOnly(ParseBool(value));
    else CContainerUI::SetAttribute(name, value);
}

HFONT CRichEditUI::ResolveFont() const {
    if (!m_pManager) return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    return m_iFont < 0 ? m_pManager->GetDefaultFont() : m_pManager->GetFont(m_iFont);
}

void CRichEditUI::SetPos(const RECT& rc) {
    CControlUI::SetPos(rc);
    Relayout();
}

int CRichEditUI::LineWidth(int start, int count) const {
    HDC dc = m_pManager ? m_pManager->GetMeasureDC() : nullptr;
    if (!dc || count <= 0) return 0;
    zk::SelectObjectScope font(dc, ResolveFont());
    SIZE sz = {0, 0};
    ::GetTextExtentPoint32W(dc, m_sText.c_str() + start, count, &sz);
    return sz.cx;
}

void CRichEditUI::Wrap(int width) {
    m_lines.clear();
    HDC dc = m_pManager ? m_pManager->GetMeasureDC() : nullptr;
    if (!dc) return;
    zk::SelectObjectScope font(dc, ResolveFont());
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(dc, &tm);
    m_nLineHeight = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
    if (width < 1) width = 1;

    const std::wstring& s = m_sText;
    const int n = static_cast<int>(s.size());
    int para = 0;
    // The test is <= so that empty text still runs once and yields one empty line.
    while (para <= n) {
        int end = para;
        while (end < n && s[end] != L'\n' && s[end] != L'\r') ++end;
        // One paragraph [para, end): break it into lines that fit.
        int pos = para;
        if (pos == end) m_lines.push_back({pos, 0});
        while (pos < end) {
            int fit = 0;
            SIZE sz;
            ::GetTextExtentExPointW(dc, s.c_str() + pos, end - pos, width, &fit, nullptr, &sz);
            if (fit >= end - pos) {
                m_lines.push_back({pos, end - pos});
                break;
            }
            // A character wider than the box still gets a line; with fit at 0, pos could stand
            // still and the loop would not end.
            if (fit < 1) fit = 1;
            int brk = -1;
            // Searches backwards for the last gap that may end the line. For "hello world" with 8
            // characters fitting, i runs from 8 down to 5, the space: the line is {0, 5} and the
            // next starts at 6. Where i equals the text size, s[i] reads the string's terminating
            // null.
            for (int i = pos + fit; i > pos; --i) {
                if (s[i] == L' ' || IsBreakAnywhere(s[i]) || IsBreakAnywhere(s[i - 1])) {
                    brk = i;
                    break;
                }
            }
            if (brk < 0) brk = pos + fit;  // a word longer than the line is cut
            int shown = brk;
            while (shown > pos && s[shown - 1] == L' ') --shown;
            m_lines.push_back({pos, shown - pos});
            pos = brk;
            while (pos < end && s[pos] == L' ') ++pos;
        }
        if (end >= n) break;
        // CR LF is one break, as is a lone CR or LF: in "a\r\nb" the first paragraph ends at 1 and
        // the next starts at 3.
        para = end + ((s[end] == L'\r' && end + 1 < n && s[end + 1] == L'\n') ? 2 : 1);
        // Text that ends in a break gets a last empty line: "a\n" gives {0, 1} and {2, 0}.
        if (para == n) {
            m_lines.push_back({n, 0});
            break;
        }
    }
}

void CRichEditUI::Relayout() {
    CScrollBarUI* bar = GetVerticalScrollBar();
    const RECT wide = TextRectFor(false), narrow = TextRectFor(true);
    const HFONT font = ResolveFont();
    // Every layout pass of the window comes here: with nothing changed the wrap and the bar
    // stay as they are (re-wrapping costs a text measurement per line).
    if (!m_bWrapStale && font == m_wrapFont && ::EqualRect(&wide, &m_wrapWide) && ::EqualRect(&narrow, &m_wrapNarrow))
        return;
    const int view = wide.bottom - wide.top;
    // The wrap at full width tells whether the bar is needed; the narrower one runs only if it is.
    // With 20-pixel lines and a view of 100, five lines fit and a sixth brings in the bar.
    Wrap(wide.right - wide.left);
    // The bar is shown only while the text is taller than the box; it narrows the text.
    const bool show = bar && static_cast<long long>(GetLineCount()) * m_nLineHeight > view;
    if (show) Wrap(narrow.right - narrow.left);
    m_bWrapStale = false;
    m_wrapFont = font;
    m_wrapWide = wide;
    m_wrapNarrow = narrow;
    // Its visibility changes only when the decision does: hiding a bar makes the window forget
    // it as the control that holds the mouse, which would end a drag of its thumb.
    if (bar && bar->IsVisible() != show) bar->SetVisible(show);
    int range = std::max(0, GetLineCount() * m_nLineHeight - view);
    if (m_nScroll > range) m_nScroll = range;
    if (bar) {
        PlaceScrollBar();
        bar->SetLineSize(m_nLineHeight);
        bar->SetPageSize(view);
        // The range goes in before the position, because the bar clamps a position to the range it
        // holds at that moment.
        bar->SetScrollRange(range);
        bar->SetScrollPos(m_nScroll);
    }
}

int CRichEditUI::HitTest(POINT pt) const {
    if (m_lines.empty() || m_nLineHeight <= 0) return 0;
    RECT text = GetTextRect();
    int row = (pt.y - text.top + m_nScroll);
    row = row < 0 ? 0 : row / m_nLineHeight;
    if (row >= GetLineCount()) return static_cast<int>(m_sText.size());
    const Line& l = m_lines[static_cast<std::size_t>(row)];
    int x = pt.x - text.left;
    if (x <= 0) return l.start;
    // Nearest character boundary on that line.
    for (int k = 1; k <= l.length; ++k) {
        // The nearer edge wins. For a character spanning 20 to 30, x = 24 gives 8 < 10 and the
        // offset before it; x = 25 gives 10 < 10, which is false, and so the offset after it.
        int before = LineWidth(l.start, k - 1), after = LineWidth(l.start, k);
        if (x < after) return l.start + ((x - before) * 2 < (after - before) ? k - 1 : k);
    }
    return l.start + l.length;
}

// A negative end means the end of the text. start may lie after end, as in a backward drag; GetSel
// puts them in order.
void CRichEditUI::SetSel(int start, int end) {
    int n = static_cast<int>(m_sText.size());
    m_selAnchor = std::max(0, std::min(start, n));
    m_selCaret = std::max(0, std::min(end < 0 ? n : end, n));
    Invalidate();
}

void CRichEditUI::GetSel(int& start, int& end) const {
    start = std::min(m_selAnchor, m_selCaret);
    end = std::max(m_selAnchor, m_selCaret);
}

std::wstring CRichEditUI::GetSelText() const {
    int a, b;
    GetSel(a, b);
    return m_sText.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
}

bool CRichEditUI::Copy() {
    std::wstring sel = GetSelText();
    if (sel.empty()) return false;
    std::wstring out;
    for (std::size_t i = 0; i < sel.size(); ++i) {
        // A line feed that already follows a carriage return is left alone, so CR LF does not turn
        // into CR CR LF.
        if (sel[i] == L'\n' && (i == 0 || sel[i - 1] != L'\r')) out += L'\r';
        out += sel[i];
    }
    if (!::OpenClipboard(m_pManager ? m_pManager->GetPaintWindow() : nullptr)) return false;
    zk::ScopeExit close([] { ::CloseClipboard(); });
    ::EmptyClipboard();
    std::size_t bytes = (out.size() + 1) * sizeof(wchar_t);
    zk::GlobalMemory mem(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!mem) return false;
    void* p = ::GlobalLock(mem.get());
    if (!p) return false;
    std::memcpy(p, out.c_str(), bytes);
    ::GlobalUnlock(mem.get());
    // Until this succeeds the block still belongs to mem, so the release has to come after it and
    // not before.
    if (!::SetClipboardData(CF_UNICODETEXT, mem.get())) return false;
    mem.release();  // the clipboard owns the memory now
    return true;
}

void CRichEditUI::ScrollBy(int delta) { SetScrollPos(m_nScroll + delta); }

// Typing, Enter and Backspace all end here. The stale flag is needed because Relayout otherwise
// compares only the font and the rectangles and would miss the changed text. Both selection ends
// move behind the insertion: [2, 5) replaced by one character leaves them at 3.
void CRichEditUI::ReplaceSelection(const std::wstring& with) {
    int a, b;
    GetSel(a, b);
    m_sText.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), with);
    m_bWrapStale = true;
    m_selAnchor = m_selCaret = a + static_cast<int>(with.size());
    Relayout();
    NeedUpdate();
}

void CRichEditUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        m_selAnchor = m_selCaret = HitTest(event.ptMouse);
        m_bSelecting = true;
        Invalidate();
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_bSelecting) {
            RECT text = GetTextRect();
            // Scrolls before the hit test, so that the caret lands on a line at the new position.
            // Each move event above or below the text scrolls by one line.
            if (event.ptMouse.y < text.top) ScrollBy(-m_nLineHeight);
            else if (event.ptMouse.y >= text.bottom) ScrollBy(m_nLineHeight);
            m_selCaret = HitTest(event.ptMouse);
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
    case UIEVENT_CANCELMODE:
        m_bSelecting = false;
        return;
    case UIEVENT_SCROLLWHEEL: {
        if (!IsScrollBarShown()) {
            CContainerUI::DoEvent(event);
            return;
        }
        // A delta of 240 is two notches, so six lines up. Finer wheels send less than one notch,
        // which divides to 0 and is counted as a whole one: 30 scrolls three lines up.
        int notches = GET_WHEEL_DELTA_WPARAM(event.wParam) / WHEEL_DELTA;
        if (notches == 0) notches = GET_WHEEL_DELTA_WPARAM(event.wParam) > 0 ? 1 : -1;
        ScrollBy(-notches * 3 * m_nLineHeight);
        return;
    }
    case UIEVENT_SETCURSOR: {
        RECT text = GetTextRect();
        if (::PtInRect(&text, event.ptMouse)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
            event.bHandled = true;
        }
        return;
    }
    case UIEVENT_KEYDOWN: {
        bool ctrl = (event.wKeyState & MK_CONTROL) != 0;
        RECT text = GetTextRect();
        int page = std::max(m_nLineHeight, static_cast<int>(text.bottom - text.top));
        if (ctrl && (event.chKey == L'C' || event.chKey == VK_INSERT)) Copy();
        else if (ctrl && event.chKey == L'A') SelectAll();
        else if (event.chKey == VK_UP) ScrollBy(-m_nLineHeight);
        else if (event.chKey == VK_DOWN) ScrollBy(m_nLineHeight);
        else if (event.chKey == VK_PRIOR) ScrollBy(-page);
        else if (event.chKey == VK_NEXT) ScrollBy(page);
        else if (ctrl && event.chKey == VK_HOME) SetScrollPos(0);
        else if (ctrl && event.chKey == VK_END) SetScrollPos(GetLineCount() * m_nLineHeight);
        return;
    }
    case UIEVENT_CHAR:
        if (m_bReadOnly) return;
        if (event.chKey == L'\b') {
            int a, b;
            GetSel(a, b);
            // With nothing selected, Backspace first selects the character before the caret, and
            // ReplaceSelection then deletes it. At offset 0 there is nothing to delete.
            if (a == b && a > 0) m_selAnchor = a - 1;
            ReplaceSelection(std::wstring());
        } else if (event.chKey == L'\r') {
            ReplaceSelection(L"\n");
        } else if (event.chKey >= L' ') {
            ReplaceSelection(std::wstring(1, event.chKey));
        }
        return;
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        Invalidate();
        return;
    default:
        CContainerUI::DoEvent(event);
    }
}

void CRichEditUI::PaintText(HDC dc) {
    if (m_lines.empty()) return;
    RECT text = GetTextRect();
    if (text.right <= text.left || text.bottom <= text.top) return;
    zk::SavedDc saved(dc);
    ::IntersectClipRect(dc, text.left, text.top, text.right, text.bottom);
    HFONT font = ResolveFont();
    std::uint32_t color = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultTextColor() : 0xFF000000);
    int sel_a, sel_b;
    GetSel(sel_a, sel_b);
    // Starts at the row under the top edge: scrolled by 50 with 20-pixel lines, that is row 2,
    // drawn from 10 pixels above the text area and cut by the clip region.
    int first = std::max(0, m_nScroll / std::max(1, m_nLineHeight));
    for (int i = first; i < GetLineCount(); ++i) {
        int y = text.top + i * m_nLineHeight - m_nScroll;
        if (y >= text.bottom) break;
        const Line& l = m_lines[static_cast<std::size_t>(i)];
        // The part of the selection that falls on this line, empty when a >= b. It is filled
        // before the text so that the letters stay on top.
        int a = std::max(sel_a, l.start), b = std::min(sel_b, l.start + l.length);
        if (a < b) {
            int x0 = text.left + LineWidth(l.start, a - l.start), x1 = text.left + LineWidth(l.start, b - l.start);
            FillColor(dc, RECT{x0, y, x1, y + m_nLineHeight}, kSelectionColor);
        }
        RECT line = {text.left, y, text.right, y + m_nLineHeight};
        DrawTextIn(dc, line, m_sText.substr(static_cast<std::size_t>(l.start), static_cast<std::size_t>(l.length)),
                   color, font, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP | DT_EXPANDTABS);
    }
}

}  // namespace zkui
