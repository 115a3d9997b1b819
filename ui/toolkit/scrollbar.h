#pragma once
// Vertical scroll bar owned by a container: two arrow buttons (squares as wide as the bar)
// and a thumb between them whose length follows the visible share of the content.
#include <string>

#include "control.h"

namespace zkui {

class CContainerUI;

class CScrollBarUI : public CControlUI {
public:
    static constexpr int kDefaultWidth = 16;
    static constexpr int kMinThumb = 6;

    CScrollBarUI();
    const wchar_t* GetClass() const override { return L"ScrollBar"; }

    void SetOwner(CContainerUI* owner) { m_pOwner = owner; }
    // Range: the largest scroll position (content length − page). Page: the visible length.
    void SetScrollRange(int range);
    int GetScrollRange() const { return m_nRange; }
    void SetPageSize(int page);
    int GetPageSize() const { return m_nPage; }
    void SetLineSize(int line) { m_nLine = line > 0 ? line : 1; }
    // Clamped to 0..range; tells the owner when it changes.
    void SetScrollPos(int pos);
    int GetScrollPos() const { return m_nPos; }

    const RECT& GetThumbRect() const { return m_rcThumb; }
    const RECT& GetButton1Rect() const { return m_rcButton1; }
    const RECT& GetButton2Rect() const { return m_rcButton2; }
    bool IsThumbHot() const { return m_bThumbHot; }
    bool IsThumbPushed() const { return m_bDragging; }

    void SetPos(const RECT& rc) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void DoEvent(TEventUI& event) override;
    void PaintStatusImage(HDC dc) override;

private:
    void UpdateThumb();

    CContainerUI* m_pOwner = nullptr;
    int m_nRange = 0, m_nPage = 0, m_nPos = 0, m_nLine = 8;
    bool m_bShowButton1 = true, m_bShowButton2 = true;
    RECT m_rcThumb = {0, 0, 0, 0}, m_rcButton1 = {0, 0, 0, 0}, m_rcButton2 = {0, 0, 0, 0};
    bool m_bThumbHot = false, m_bDragging = false;
    int m_dragStartY = 0, m_dragStartPos = 0;
    std::wstring m_sThumbNormal, m_sThumbHot, m_sThumbPushed;
};

}  // namespace zkui
