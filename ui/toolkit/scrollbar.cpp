/*
 * Holds range, page, line and position as numbers and derives the thumb and button rectangles from
 * them in UpdateThumb, which the setters for range, page, position and bounds call. Clicks, drags
 * and the owner's own calls all end in SetScrollPos, the one place that clamps the position and
 * tells the owner. Hit tests and painting use the stored rectangles, so these have to be current
 * before the next event or paint.
 */
#include "scrollbar.h"

#include "container.h"
#include "paint_manager.h"
#include "render.h"
#include "ui_values.h"

namespace zkui {

CScrollBarUI::CScrollBarUI() { m_cxyFixed.cx = kDefaultWidth; }

void CScrollBarUI::SetScrollRange(int range) {
    m_nRange = range < 0 ? 0 : range;
    // m_nRange is already the new value here, so the position is clamped to it and the owner hears
    // of the move. The thumb is updated again below, since a changed range alters its length even
    // when the position stays.
    if (m_nPos > m_nRange) SetScrollPos(m_nRange);
    UpdateThumb();
}

void CScrollBarUI::SetPageSize(int page) {
    m_nPage = page < 0 ? 0 : page;
    UpdateThumb();
}

void CScrollBarUI::SetScrollPos(int pos) {
    if (pos < 0) pos = 0;
    if (pos > m_nRange) pos = m_nRange;
    // An unchanged position ends here, so the owner is notified of real changes only.
    if (pos == m_nPos) return;
    m_nPos = pos;
    UpdateThumb();
    Invalidate();
    if (m_pOwner) m_pOwner->OnScrollPosChanged(m_nPos);
}

void CScrollBarUI::SetPos(const RECT& rc) {
    CControlUI::SetPos(rc);
    UpdateThumb();
}

void CScrollBarUI::UpdateThumb() {
    const RECT& rc = m_rcItem;
    int side = rc.right - rc.left;
    int b1 = m_bShowButton1 ? side : 0, b2 = m_bShowButton2 ? side : 0;
    m_rcButton1 = {rc.left, rc.top, rc.right, rc.top + b1};
    m_rcButton2 = {rc.left, rc.bottom - b2, rc.right, rc.bottom};
    int track_top = rc.top + b1, track = (rc.bottom - b2) - track_top;
    if (track <= 0) {
        m_rcThumb = {rc.left, track_top, rc.right, track_top};
        return;
    }
    // The thumb's share of the track is page / (range + page). With a track of 200, range 300 and
    // page 100 it is 200 * 100 / 400 = 50 long; at position 150 it sits (200 - 50) * 150 / 300 =
    // 75 below the track's top. With range and page both 0 it fills the track. The products are
    // 64-bit because they can exceed an int.
    long long total = static_cast<long long>(m_nRange) + m_nPage;
    int thumb = total > 0 ? static_cast<int>(static_cast<long long>(track) * m_nPage / total) : track;
    if (thumb < kMinThumb) thumb = kMinThumb;
    if (thumb > track) thumb = track;
    int offset = m_nRange > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * m_nPos / m_nRange) : 0;
    m_rcThumb = {rc.left, track_top + offset, rc.right, track_top + offset + thumb};
}

void CScrollBarUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"width") {
        int w = ParseInt(value);
        if (w >= 0) m_cxyFixed.cx = w;
        NeedUpdate();
    } else if (name == L"thumbnormalimage") {
        m_sThumbNormal = value;
    } else if (name == L"thumbhotimage") {
        m_sThumbHot = value;
    } else if (name == L"thumbpushedimage") {
        m_sThumbPushed = value;
    } else if (name == L"showbutton1") {
        m_bShowButton1 = ParseBool(value);
    } else if (name == L"showbutton2") {
        m_bShowButton2 = ParseBool(value);
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

void CScrollBarUI::DoEvent(TEventUI& event) {
    const POINT pt = event.ptMouse;
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (::PtInRect(&m_rcThumb, pt)) {
            m_bDragging = true;
            m_dragStartY = pt.y;
            m_dragStartPos = m_nPos;
            Invalidate();
        } else if (::PtInRect(&m_rcButton1, pt)) {
            SetScrollPos(m_nPos - m_nLine);
        } else if (::PtInRect(&m_rcButton2, pt)) {
            SetScrollPos(m_nPos + m_nLine);
        } else if (pt.y < m_rcThumb.top) {
            SetScrollPos(m_nPos - m_nPage);
        } else if (pt.y >= m_rcThumb.bottom) {
            SetScrollPos(m_nPos + m_nPage);
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_bDragging) {
            // The inverse of the offset in UpdateThumb: with 150 pixels of free track and a range
            // of 300, moving the mouse by 30 scrolls by 60. It is measured from where the drag
            // began, so rounding errors do not add up over many moves. A thumb that fills the
            // track leaves nothing to drag.
            int free = (m_rcButton2.top - m_rcButton1.bottom) - (m_rcThumb.bottom - m_rcThumb.top);
            if (free > 0) {
                long long delta = static_cast<long long>(pt.y - m_dragStartY) * m_nRange / free;
                SetScrollPos(m_dragStartPos + static_cast<int>(delta));
            }
        } else {
            bool hot = ::PtInRect(&m_rcThumb, pt) != FALSE;
            if (hot != m_bThumbHot) {
                m_bThumbHot = hot;
                Invalidate();
            }
        }
        return;
    case UIEVENT_BUTTONUP:
    case UIEVENT_CANCELMODE:
        if (m_bDragging) {
            m_bDragging = false;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        if (m_bThumbHot) {
            m_bThumbHot = false;
            Invalidate();
        }
        return;
    default:
        // Wheel events scroll the owner.
        if (event.Type == UIEVENT_SCROLLWHEEL && m_pOwner) m_pOwner->DoEvent(event);
    }
}

void CScrollBarUI::PaintStatusImage(HDC dc) {
    if (m_rcThumb.bottom <= m_rcThumb.top || !m_pManager) return;
    // Pushed wins over hot, and a state without an image falls through to the next. If the chosen
    // image draws nothing, the normal one is tried.
    const std::wstring* chosen = &m_sThumbNormal;
    if (m_bDragging && !m_sThumbPushed.empty()) chosen = &m_sThumbPushed;
    else if (m_bThumbHot && !m_sThumbHot.empty()) chosen = &m_sThumbHot;
    if (DrawImageString(dc, m_pManager->Images(), m_rcThumb, *chosen)) return;
    DrawImageString(dc, m_pManager->Images(), m_rcThumb, m_sThumbNormal);
}

}  // namespace zkui
