/*
 * Keeps a control's rectangle, text, look and state, paints it, and turns changes into requests to
 * the paint manager. Setters that alter only the look call Invalidate for a repaint, while those
 * that affect size or place go through NeedParentUpdate, which moves a floating control at once
 * and otherwise asks for a relayout. SetAttribute converts text values and calls the same setters,
 * so both routes share their checks. Without a manager the values are stored and no request is
 * made, which lets a control be configured before it is attached.
 */
#include "control.h"

#include "paint_manager.h"
#include "render.h"
#include "ui_values.h"

namespace zkui {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    // The manager is called through a plain pointer, so it must outlive its attached controls or
    // be cleared from them first.
    if (m_pManager) m_pManager->ReapObjects(this);
}

void CControlUI::SetText(const std::wstring& text) {
    if (m_sText == text) return;
    m_sText = text;
    Invalidate();
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    m_pManager = manager;
    m_pParent = parent;
}

void CControlUI::SetPos(const RECT& rc) {
    m_rcItem = rc;
    // An inverted rectangle collapses to its left or top edge: left 50 and right 30 become 50 and
    // 50. Width and height are thus never negative for code that reads m_rcItem.
    if (m_rcItem.right < m_rcItem.left) m_rcItem.right = m_rcItem.left;
    if (m_rcItem.bottom < m_rcItem.top) m_rcItem.bottom = m_rcItem.top;
}

void CControlUI::SetFixedWidth(int cx) {
    // Negative sizes are ignored, not clamped, so the previous width stays. The "pos" attribute
    // relies on this.
    if (cx < 0 || cx == m_cxyFixed.cx) return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0 || cy == m_cxyFixed.cy) return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetFixedXY(POINT pt) {
    m_ptFixedXY = pt;
    NeedParentUpdate();
}

void CControlUI::SetPadding(const RECT& rc) {
    m_rcPadding = rc;
    NeedParentUpdate();
}

void CControlUI::SetFloat(bool floating) {
    if (m_bFloat == floating) return;
    m_bFloat = floating;
    // NeedParentUpdate would not do here: with the flag newly set it would take the floating path
    // and leave the siblings where they were.
    NeedUpdate();  // the siblings' stacking changes
}

void CControlUI::SetVisible(bool visible) {
    if (m_bVisible == visible) return;
    // This runs while the control still counts as visible, before the flag changes.
    if (!visible && m_pManager) m_pManager->ReapObjects(this);
    m_bVisible = visible;
    // Invalidate would skip a control that has just been hidden and leave its image on screen;
    // this call repaints the old area or lays out the tree again.
    NeedParentUpdate();
}

void CControlUI::SetEnabled(bool enabled) {
    if (m_bEnabled == enabled) return;
    m_bEnabled = enabled;
    Invalidate();
}

bool CControlUI::IsFocused() const { return m_pManager && m_pManager->GetFocus() == this; }

void CControlUI::SetFocus() {
    if (m_pManager && IsFocusable()) m_pManager->SetFocus(this);
}

void CControlUI::SetBkColor(std::uint32_t argb) {
    m_dwBkColor = argb;
    Invalidate();
}

void CControlUI::SetBkImage(const std::wstring& image) {
    m_sBkImage = image;
    Invalidate();
}

void CControlUI::SetBorderColor(std::uint32_t argb) {
    m_dwBorderColor = argb;
    Invalidate();
}

void CControlUI::SetBorderSize(int size) {
    m_nBorderSize = size < 0 ? 0 : size;
    Invalidate();
}

void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"name") {
        SetName(value);
    } else if (name == L"text") {
        SetText(value);
    } else if (name == L"width") {
        SetFixedWidth(ParseInt(value));
    } else if (name == L"height") {
        SetFixedHeight(ParseInt(value));
    } else if (name == L"padding") {
        UiRect r = ParseRect(value);
        SetPadding(RECT{r.left, r.top, r.right, r.bottom});
    } else if (name == L"float") {
        SetFloat(ParseBool(value));
    } else if (name == L"pos") {
        // left,top[,right,bottom]: the position, and the size when it is not negative.
        std::vector<int> v = ParseIntList(value, 4);
        SetFixedXY(POINT{v[0], v[1]});
        // "10,20,110,50" gives position (10, 20), width 100 and height 30. A right edge left of
        // the left edge makes the difference negative, and the setter then keeps the earlier
        // width; equal edges set it to 0.
        SetFixedWidth(v[2] - v[0]);
        SetFixedHeight(v[3] - v[1]);
    } else if (name == L"bkcolor") {
        SetBkColor(ParseColor(value));
    } else if (name == L"bkimage") {
        SetBkImage(value);
    } else if (name == L"bordersize") {
        SetBorderSize(ParseInt(value));
    } else if (name == L"bordercolor") {
        SetBorderColor(ParseColor(value));
    } else if (name == L"visible") {
        SetVisible(ParseBool(value));
    } else if (name == L"enabled") {
        SetEnabled(ParseBool(value));
    } else if (name == L"mouse") {
        SetMouseEnabled(ParseBool(value));
    }
}

CControlUI* CControlUI::FindControlAt(POINT pt) {
    // A control with the mouse disabled is transparent to hit tests, so a container goes on to the
    // siblings beneath it and then to itself.
    if (!m_bVisible || !m_bMouseEnabled) return nullptr;
    return ::PtInRect(&m_rcItem, pt) ? this : nullptr;
}

CControlUI* CControlUI::FindControlByName(const std::wstring& name) {
    // Unnamed controls never match, not even when the name searched for is empty.
    return (!name.empty() && m_sName == name) ? this : nullptr;
}

void CControlUI::DoEvent(TEventUI& event) {
    // An unhandled wheel event climbs from parent to parent until an override consumes it, so
    // turning the wheel over a child can scroll its container. Other events end here.
    if (event.Type == UIEVENT_SCROLLWHEEL && m_pParent) m_pParent->DoEvent(event);
}

void CControlUI::DoPaint(HDC dc, const RECT& rcPaint) {
    RECT overlap;
    if (!::IntersectRect(&overlap, &rcPaint, &m_rcItem)) return;
    // The order is the stacking: each layer covers the previous ones, and the border comes last so
    // that images and text cannot hide it.
    FillColor(dc, m_rcItem, m_dwBkColor);
    DrawImage(dc, m_sBkImage);
    PaintStatusImage(dc);
    PaintText(dc);
    DrawBorder(dc, m_rcItem, m_nBorderSize, m_dwBorderColor);
}

bool CControlUI::DrawImage(HDC dc, const std::wstring& image) {
    if (image.empty() || !m_pManager) return false;
    return DrawImageString(dc, m_pManager->Images(), m_rcItem, image);
}

void CControlUI::Invalidate() {
    // A hidden control requests nothing, so its setters can be called freely without causing
    // repaints.
    if (m_pManager && m_bVisible) m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
    if (!m_pManager) return;
    if (m_bFloat && m_pParent) {
        // A floating control moves no sibling, so the tree is not laid out again: it is placed
        // here and only where it was and where it goes are repainted. A progress bar changes
        // its width many times during a download, and a relayout on each change would disturb
        // every other control (a scroll bar being dragged among them).
        const RECT was = m_rcItem;
        // A hidden control is not moved, so when it is shown again this branch computes its place
        // afresh from the parent's current rectangle. That is the parent's full rectangle, without
        // its inset.
        if (m_bVisible) {
            const RECT& full = m_pParent->GetPos();
            const UiRect next = FloatRect(MakeRect(full.left, full.top, full.right, full.bottom), GetLayoutItem());
            // SetPos is virtual, so a floating container lays out its own children again here.
            SetPos(RECT{next.left, next.top, next.right, next.bottom});
        }
        // The manager is called directly because the control's own Invalidate does nothing once it
        // is hidden, and the area it occupied must still be repainted.
        m_pManager->Invalidate(was);
        m_pManager->Invalidate(m_rcItem);
        return;
    }
    // Anything else may move its siblings: one relayout at the next paint covers the parent.
    m_pManager->NeedUpdate();
}

LayoutItem CControlUI::GetLayoutItem() const {
    // The layout functions receive this copy of plain values, so a later change to the control has
    // no effect on a layout already being computed.
    LayoutItem it;
    it.visible = m_bVisible;
    it.floating = m_bFloat;
    it.fixed_width = m_cxyFixed.cx;
    it.fixed_height = m_cxyFixed.cy;
    it.padding = MakeRect(m_rcPadding.left, m_rcPadding.top, m_rcPadding.right, m_rcPadding.bottom);
    it.float_x = m_ptFixedXY.x;
    it.float_y = m_ptFixedXY.y;
    return it;
}

}  // namespace zkui
