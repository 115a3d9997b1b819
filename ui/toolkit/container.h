#pragma once
// Containers: the plain container (children fill its area; used empty as a flexible spacer),
// and the vertical and horizontal stacks.
#include <memory>
#include <vector>

#include "control.h"

namespace zkui {

class CScrollBarUI;

class CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    const wchar_t* GetClass() const override { return L"Container"; }

    // Takes ownership of the child; false (and the child is gone) for null.
    bool Add(std::unique_ptr<CControlUI> control);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    CControlUI* GetItemAt(int index) const;

    RECT GetInset() const { return m_rcInset; }
    void SetInset(const RECT& rc);
    int GetChildPadding() const { return m_iChildPadding; }
    void SetChildPadding(int padding);
    HAlign GetChildAlign() const { return m_childAlign; }
    VAlign GetChildVAlign() const { return m_childVAlign; }

    // Gives the container its vertical scroll bar (shown only while content overflows).
    void EnableScrollBar(bool enable = true);
    CScrollBarUI* GetVerticalScrollBar() const { return m_pVerticalScrollBar.get(); }
    // Called by the scroll bar when its position changes.
    virtual void OnScrollPosChanged(int pos) {}

    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    void SetPos(const RECT& rc) override;
    void DoPaint(HDC dc, const RECT& rcPaint) override;
    CControlUI* FindControlAt(POINT pt) override;
    CControlUI* FindControlByName(const std::wstring& name) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    virtual std::vector<UiRect> LayoutChildren(const UiRect& full, const UiRect& area,
                                               const std::vector<LayoutItem>& items);
    // The rectangle shrunk by the inset, less the scroll bar when it is shown.
    RECT ContentRect() const;
    // Puts the scroll bar at the right edge of the inset rectangle.
    void PlaceScrollBar();
    void PaintChildren(HDC dc, const RECT& rcPaint);

    std::vector<std::unique_ptr<CControlUI>> m_items;
    RECT m_rcInset = {0, 0, 0, 0};
    int m_iChildPadding = 0;
    HAlign m_childAlign = HAlign::Left;
    VAlign m_childVAlign = VAlign::Top;
    std::unique_ptr<CScrollBarUI> m_pVerticalScrollBar;
};

class CVerticalLayoutUI : public CContainerUI {
public:
    const wchar_t* GetClass() const override { return L"VerticalLayout"; }

protected:
    std::vector<UiRect> LayoutChildren(const UiRect& full, const UiRect& area,
                                       const std::vector<LayoutItem>& items) override;
};

class CHorizontalLayoutUI : public CContainerUI {
public:
    const wchar_t* GetClass() const override { return L"HorizontalLayout"; }

protected:
    std::vector<UiRect> LayoutChildren(const UiRect& full, const UiRect& area,
                                       const std::vector<LayoutItem>& items) override;
};

}  // namespace zkui
