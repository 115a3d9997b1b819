/*
 * Owns child controls and passes layout, painting, hit tests and name lookups down to them. SetPos
 * is the layout pass: it stores the container's rectangle, collects a LayoutItem from each child,
 * lets the virtual LayoutChildren compute rectangles and hands them to the visible children, whose
 * own SetPos continues downwards. The vertical and horizontal stacks replace just that
 * computation. Add and the setters only request an update, so child positions stay as they were
 * until the next layout. The scroll bar lives outside m_items and therefore needs its own handling
 * in each of these passes, except name lookup.
 */
#include "container.h"

#include <algorithm>

#include "paint_manager.h"
#include "scrollbar.h"
#include "ui_values.h"
#include "zkbase/handles.h"

namespace zkui {
namespace {

UiRect ToUi(const RECT& rc) { return MakeRect(rc.left, rc.top, rc.right, rc.bottom); }
RECT ToRect(const UiRect& rc) { return RECT{rc.left, rc.top, rc.right, rc.bottom}; }

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares
// CScrollBarUI, and the unique_ptr needs the complete type to delete it.
CContainerUI::CContainerUI() = default;
CContainerUI::~CContainerUI() = default;

bool CContainerUI::Add(std::unique_ptr<CControlUI> control) {
    if (!control) return false;
    // The manager may still be null while a tree is being built; a later SetManager on this
    // container then reaches the child and everything below it.
    control->SetManager(m_pManager, this);
    m_items.push_back(std::move(control));
    NeedUpdate();
    return true;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    return (index >= 0 && index < GetCount()) ? m_items[static_cast<std::size_t>(index)].get() : nullptr;
}

void CContainerUI::SetInset(const RECT& rc) {
    m_rcInset = rc;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
    m_iChildPadding = padding;
    NeedUpdate();
}

void CContainerUI::EnableScrollBar(bool enable) {
    // Enabling twice keeps the existing bar, along with the attributes already set on it.
    if (enable && !m_pVerticalScrollBar) {
        m_pVerticalScrollBar = std::make_unique<CScrollBarUI>();
        m_pVerticalScrollBar->SetOwner(this);
        m_pVerticalScrollBar->SetManager(m_pManager, this);
        // Shown by the owner once its content overflows.
        m_pVerticalScrollBar->SetVisible(false);
    } else if (!enable && m_pVerticalScrollBar) {
        // Pointers obtained earlier from GetVerticalScrollBar dangle after this.
        m_pVerticalScrollBar.reset();
    }
    NeedUpdate();
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CControlUI::SetManager(manager, parent);
    for (const auto& c : m_items) c->SetManager(manager, this);
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(manager, this);
}

RECT CContainerUI::ContentRect() const {
    // With an item from x 0 to 200, insets of 10 and a visible bar 8 wide, the content runs from
    // 10 to 182. If the insets exceed the size, the checks below collapse the rectangle to zero
    // width or height instead of letting it invert.
    RECT rc = {m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
               m_rcItem.bottom - m_rcInset.bottom};
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) rc.right -= m_pVerticalScrollBar->GetFixedWidth();
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

void CContainerUI::PlaceScrollBar() {
    if (!m_pVerticalScrollBar) return;
    int w = m_pVerticalScrollBar->GetFixedWidth();
    // This is the strip that ContentRect gives up: 182 to 190 in the same example. The bar is
    // placed even while hidden, so its rectangle is current when it is shown.
    RECT rc = {m_rcItem.right - m_rcInset.right - w, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
               m_rcItem.bottom - m_rcInset.bottom};
    m_pVerticalScrollBar->SetPos(rc);
}

std::vector<UiRect> CContainerUI::LayoutChildren(const UiRect& full, const UiRect& area,
                                                 const std::vector<LayoutItem>& items) {
    return LayoutOverlay(full, area, items);
}

void CContainerUI::SetPos(const RECT& rc) {
    // The base class corrects an inverted rectangle, so the layout below reads m_rcItem and not
    // rc.
    CControlUI::SetPos(rc);
    std::vector<LayoutItem> items;
    items.reserve(m_items.size());
    // Hidden children are included so that indexes match: LayoutChildren must return one rectangle
    // per item, in the same order.
    for (const auto& c : m_items) items.push_back(c->GetLayoutItem());
    std::vector<UiRect> rects = LayoutChildren(ToUi(m_rcItem), ToUi(ContentRect()), items);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // A hidden child keeps its old rectangle until a layout that finds it visible.
        if (m_items[i]->IsVisible()) m_items[i]->SetPos(ToRect(rects[i]));
    }
    PlaceScrollBar();
}

void CContainerUI::PaintChildren(HDC dc, const RECT& rcPaint) {
    RECT clip;
    if (!::IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
    {
        // Children are clipped to the container.
        zk::SavedDc saved(dc);
        ::IntersectClipRect(dc, m_rcItem.left, m_rcItem.top, m_rcItem.right, m_rcItem.bottom);
        for (const auto& c : m_items) {
            RECT overlap;
            const RECT& pos = c->GetPos();
            // IntersectRect also fails for empty rectangles, so a child of zero width or height is
            // not painted.
            if (!c->IsVisible() || !::IntersectRect(&overlap, &clip, &pos)) continue;
            c->DoPaint(dc, clip);
        }
    }
    // Painted last, outside the block that narrows the clip region, so the bar lies over the
    // children.
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_pVerticalScrollBar->DoPaint(dc, clip);
}

void CContainerUI::DoPaint(HDC dc, const RECT& rcPaint) {
    RECT overlap;
    if (!::IntersectRect(&overlap, &rcPaint, &m_rcItem)) return;
    CControlUI::DoPaint(dc, rcPaint);
    PaintChildren(dc, rcPaint);
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
    // The container's own mouse flag is not tested here but at the end: with the mouse disabled it
    // still lets its children be hit, and only stops being a target itself. PtInRect excludes the
    // right and bottom edges, so adjoining controls do not both claim a point.
    if (!m_bVisible || !::PtInRect(&m_rcItem, pt)) return nullptr;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        if (CControlUI* hit = m_pVerticalScrollBar->FindControlAt(pt)) return hit;
    }
    // Later children are drawn on top, so they are hit first.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (CControlUI* hit = (*it)->FindControlAt(pt)) return hit;
    }
    return m_bMouseEnabled ? this : nullptr;
}

CControlUI* CContainerUI::FindControlByName(const std::wstring& name) {
    // The search is depth first, starting with the container itself, so among duplicate names the
    // first in tree order wins. The scroll bar is not searched.
    if (CControlUI* self = CControlUI::FindControlByName(name)) return self;
    for (const auto& c : m_items) {
        if (CControlUI* hit = c->FindControlByName(name)) return hit;
    }
    return nullptr;
}

void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"inset") {
        UiRect r = ParseRect(value);
        SetInset(RECT{r.left, r.top, r.right, r.bottom});
    } else if (name == L"childpadding") {
        SetChildPadding(ParseInt(value));
    } else if (name == L"childalign") {
        // An unknown value leaves the alignment unchanged, though an update is still requested.
        if (value == L"left") m_childAlign = HAlign::Left;
        else if (value == L"center") m_childAlign = HAlign::Center;
        else if (value == L"right") m_childAlign = HAlign::Right;
        NeedUpdate();
    } else if (name == L"childvalign") {
        if (value == L"top") m_childVAlign = VAlign::Top;
        else if (value == L"vcenter") m_childVAlign = VAlign::Center;
        else if (value == L"bottom") m_childVAlign = VAlign::Bottom;
        NeedUpdate();
    } else if (name == L"vscrollbar") {
        EnableScrollBar(ParseBool(value));
    } else if (name == L"vscrollbarstyle") {
        // Creating the bar first makes the pointer valid whether or not a vscrollbar attribute
        // came earlier. A later vscrollbar attribute that parses as false discards the bar
        // together with this style.
        EnableScrollBar(true);
        for (const auto& attr : ParseAttributeList(value)) m_pVerticalScrollBar->SetAttribute(attr.first, attr.second);
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

std::vector<UiRect> CVerticalLayoutUI::LayoutChildren(const UiRect& full, const UiRect& area,
                                                      const std::vector<LayoutItem>& items) {
    // Only the alignment across the stacking direction is passed on, so childvalign has no effect
    // here, just as childalign has none in the horizontal stack.
    return LayoutVertical(full, area, m_iChildPadding, m_childAlign, items);
}

std::vector<UiRect> CHorizontalLayoutUI::LayoutChildren(const UiRect& full, const UiRect& area,
                                                        const std::vector<LayoutItem>& items) {
    return LayoutHorizontal(full, area, m_iChildPadding, m_childVAlign, items);
}

}  // namespace zkui
