/*
 * Draws text in a control and adds to it the press, hover and click behaviour of a button. The
 * label setters store a value and ask for a repaint; font and colour are resolved at paint time,
 * with the manager supplying the defaults. The button keeps its hover, press and capture flags in
 * one state word, which DoEvent changes and PaintStatusImage reads to choose an image. Mouse
 * release and the keyboard both end in Activate, which sends the click.
 */
#include "label.h"

#include "paint_manager.h"
#include "render.h"
#include "ui_values.h"

namespace zkui {

CLabelUI::CLabelUI() = default;

void CLabelUI::SetFont(int id) {
    m_iFont = id;
    Invalidate();
}

void CLabelUI::SetTextColor(std::uint32_t argb) {
    m_dwTextColor = argb;
    Invalidate();
}

void CLabelUI::SetTextStyle(UINT style) {
    m_uTextStyle = style;
    Invalidate();
}

void CLabelUI::SetMultiLine(bool multi) {
    // The two flags are switched together: IsMultiLine looks at DT_SINGLELINE alone, while
    // DT_WORDBREAK makes the lines wrap.
    if (multi) {
        m_uTextStyle &= ~static_cast<UINT>(DT_SINGLELINE);
        m_uTextStyle |= DT_WORDBREAK;
    } else {
        m_uTextStyle &= ~static_cast<UINT>(DT_WORDBREAK);
        m_uTextStyle |= DT_SINGLELINE;
    }
    Invalidate();
}

void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"font") {
        SetFont(ParseInt(value));
    } else if (name == L"textcolor") {
        SetTextColor(ParseColor(value));
    } else if (name == L"align") {
        // The first matching word wins, and a value with none of them keeps the current alignment.
        // The old bits are cleared before the new ones go in, so left, whose flag is 0, can
        // replace center.
        UINT h = 0;
        if (ContainsText(value, L"left")) h = DT_LEFT;
        else if (ContainsText(value, L"center")) h = DT_CENTER;
        else if (ContainsText(value, L"right")) h = DT_RIGHT;
        else h = m_uTextStyle & (DT_LEFT | DT_CENTER | DT_RIGHT);
        SetTextStyle((m_uTextStyle & ~static_cast<UINT>(DT_LEFT | DT_CENTER | DT_RIGHT)) | h);
    } else if (name == L"valign") {
        UINT v = 0;
        if (ContainsText(value, L"top")) v = DT_TOP;
        else if (ContainsText(value, L"vcenter")) v = DT_VCENTER;
        else if (ContainsText(value, L"bottom")) v = DT_BOTTOM;
        else v = m_uTextStyle & (DT_TOP | DT_VCENTER | DT_BOTTOM);
        SetTextStyle((m_uTextStyle & ~static_cast<UINT>(DT_TOP | DT_VCENTER | DT_BOTTOM)) | v);
    } else if (name == L"multiline") {
        SetMultiLine(ParseBool(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

HFONT CLabelUI::ResolveFont() const {
    // The fallback is a stock object, which does not have to be deleted.
    if (!m_pManager) return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    return m_iFont < 0 ? m_pManager->GetDefaultFont() : m_pManager->GetFont(m_iFont);
}

std::uint32_t CLabelUI::ResolveTextColor() const {
    // 0 means that no colour was set, so a label cannot ask for the colour value 0 itself; without
    // a manager the text is opaque black.
    if (m_dwTextColor != 0) return m_dwTextColor;
    return m_pManager ? m_pManager->GetDefaultTextColor() : 0xFF000000;
}

void CLabelUI::PaintText(HDC dc) {
    if (m_sText.empty()) return;
    // A local copy is adjusted, so the stored alignment returns when the label becomes single-line
    // again.
    UINT style = m_uTextStyle;
    if (IsMultiLine()) {
        // Wrapped text always starts at the top edge, whatever the vertical alignment.
        style &= ~static_cast<UINT>(DT_VCENTER | DT_BOTTOM);
        style |= DT_TOP | DT_WORDBREAK;
    }
    DrawTextIn(dc, m_rcItem, m_sText, ResolveTextColor(), ResolveFont(), style);
}

CButtonUI::CButtonUI() { m_uTextStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE; }

void CButtonUI::SetNormalImage(const std::wstring& image) {
    m_sNormalImage = image;
    Invalidate();
}

void CButtonUI::SetHotImage(const std::wstring& image) {
    m_sHotImage = image;
    Invalidate();
}

void CButtonUI::SetPushedImage(const std::wstring& image) {
    m_sPushedImage = image;
    Invalidate();
}

// False means that nothing was sent: the button is hidden, disabled or has no manager.
bool CButtonUI::Activate() {
    if (!IsVisible() || !IsEnabled() || !m_pManager) return false;
    m_pManager->SendNotify(this, kNotifyClick);
    return true;
}

void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"normalimage") SetNormalImage(value);
    else if (name == L"hotimage") SetHotImage(value);
    else if (name == L"pushedimage") SetPushedImage(value);
    else CLabelUI::SetAttribute(name, value);
}

void CButtonUI::SetEnabled(bool enabled) {
    // Forgetting a press in progress means that the release after disabling sends no click.
    if (!enabled) m_uButtonState = 0;
    CLabelUI::SetEnabled(enabled);
}

void CButtonUI::DoEvent(TEventUI& event) {
    // The range test depends on the order of the event constants. Enter and leave events are
    // handled below unless they lie inside that range.
    if (!IsMouseEnabled() && event.Type >= UIEVENT_MOUSEMOVE && event.Type <= UIEVENT_BUTTONUP) {
        CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= kHot;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~kHot;
        Invalidate();
        return;
    case UIEVENT_BUTTONDOWN:
    // Windows sends a double-click message in place of the second press, so it counts as a press
    // and two fast clicks both work.
    case UIEVENT_DBLCLICK:
        if (IsEnabled() && ::PtInRect(&m_rcItem, event.ptMouse)) {
            m_uButtonState |= kPushed | kCaptured;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        // While captured, the pushed look follows the pointer: dragging out releases it and
        // dragging back in restores it. The repaint is requested just when the flag changed.
        if (m_uButtonState & kCaptured) {
            bool inside = ::PtInRect(&m_rcItem, event.ptMouse) != FALSE;
            UINT before = m_uButtonState;
            if (inside) m_uButtonState |= kPushed;
            else m_uButtonState &= ~kPushed;
            if (before != m_uButtonState) Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & kCaptured) {
            bool inside = ::PtInRect(&m_rcItem, event.ptMouse) != FALSE;
            // The press ends here even when the pointer is outside; inside was worked out
            // beforehand and alone decides whether a click follows.
            m_uButtonState &= ~(kPushed | kCaptured);
            Invalidate();
            if (inside) Activate();  // last: the handler may close the window
        }
        return;
    case UIEVENT_CANCELMODE:
        // A cancelled press is dropped without a click; the hover flag stays.
        m_uButtonState &= ~(kPushed | kCaptured);
        Invalidate();
        return;
    case UIEVENT_KEYDOWN:
        if (IsEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) Activate();
        return;
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        Invalidate();
        return;
    default:
        CLabelUI::DoEvent(event);
    }
}

void CButtonUI::PaintStatusImage(HDC dc) {
    const std::wstring* chosen = &m_sNormalImage;
    // Pushed goes before hot, and an empty name passes the choice on: a pressed, hovered button
    // without a pushed image shows its hot one.
    if ((m_uButtonState & kPushed) && !m_sPushedImage.empty()) chosen = &m_sPushedImage;
    else if ((m_uButtonState & kHot) && !m_sHotImage.empty()) chosen = &m_sHotImage;
    // A state image that draws nothing falls back to the normal image.
    if (chosen != &m_sNormalImage && DrawImage(dc, *chosen)) return;
    DrawImage(dc, m_sNormalImage);
}

}  // namespace zkui
