#pragma once
// The base of every control: position, fixed size, padding, visibility, background colour
// and image, border, text, and the drawing order shared by all controls.
#include <windows.h>

#include <cstdint>
#include <string>

#include "layout.h"
#include "ui_events.h"

namespace zkui {

class CPaintManagerUI;

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual const wchar_t* GetClass() const { return L"Control"; }

    const std::wstring& GetName() const { return m_sName; }
    void SetName(const std::wstring& name) { m_sName = name; }
    const std::wstring& GetText() const { return m_sText; }
    virtual void SetText(const std::wstring& text);

    CPaintManagerUI* GetManager() const { return m_pManager; }
    CControlUI* GetParent() const { return m_pParent; }
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

    const RECT& GetPos() const { return m_rcItem; }
    // Places the control; containers lay out their children here.
    virtual void SetPos(const RECT& rc);

    // Fixed sizes: 0 means "from the layout"; negative values are ignored. A change lays the
    // parent out again at the next paint, except for a floating control, which moves no sibling:
    // it is placed at once and only its old and new rectangles are repainted.
    int GetFixedWidth() const { return m_cxyFixed.cx; }
    void SetFixedWidth(int cx);
    int GetFixedHeight() const { return m_cxyFixed.cy; }
    void SetFixedHeight(int cy);
    POINT GetFixedXY() const { return m_ptFixedXY; }
    void SetFixedXY(POINT pt);
    RECT GetPadding() const { return m_rcPadding; }
    void SetPadding(const RECT& rc);
    bool IsFloat() const { return m_bFloat; }
    void SetFloat(bool floating);

    bool IsVisible() const { return m_bVisible; }
    virtual void SetVisible(bool visible);
    bool IsEnabled() const { return m_bEnabled; }
    virtual void SetEnabled(bool enabled);
    bool IsMouseEnabled() const { return m_bMouseEnabled; }
    void SetMouseEnabled(bool enabled) { m_bMouseEnabled = enabled; }
    virtual bool IsFocusable() const { return false; }
    bool IsFocused() const;
    void SetFocus();

    std::uint32_t GetBkColor() const { return m_dwBkColor; }
    void SetBkColor(std::uint32_t argb);
    const std::wstring& GetBkImage() const { return m_sBkImage; }
    void SetBkImage(const std::wstring& image);
    std::uint32_t GetBorderColor() const { return m_dwBorderColor; }
    void SetBorderColor(std::uint32_t argb);
    int GetBorderSize() const { return m_nBorderSize; }
    void SetBorderSize(int size);

    // Applies one layout-file attribute (names are case-sensitive).
    virtual void SetAttribute(const std::wstring& name, const std::wstring& value);

    // The deepest visible, mouse-enabled control under pt, or null.
    virtual CControlUI* FindControlAt(POINT pt);
    virtual CControlUI* FindControlByName(const std::wstring& name);

    // Events from the paint manager. Unhandled wheel events go to the parent.
    void Event(TEventUI& event) { DoEvent(event); }
    virtual void DoEvent(TEventUI& event);

    // Drawing order: background colour, background image, state image, text, border.
    virtual void DoPaint(HDC dc, const RECT& rcPaint);
    virtual void PaintStatusImage(HDC dc) {}
    virtual void PaintText(HDC dc) {}

    void Invalidate();
    // Asks for a new layout pass (done at the next paint) and a repaint.
    void NeedUpdate();
    // The layout inputs of this control changed (size, padding, position, visibility).
    void NeedParentUpdate();

    LayoutItem GetLayoutItem() const;

protected:
    // False when the image draws nothing (missing, undecodable, or an empty part of it).
    bool DrawImage(HDC dc, const std::wstring& image);

    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    std::wstring m_sName;
    std::wstring m_sText;
    RECT m_rcItem = {0, 0, 0, 0};
    RECT m_rcPadding = {0, 0, 0, 0};
    SIZE m_cxyFixed = {0, 0};
    POINT m_ptFixedXY = {0, 0};
    bool m_bFloat = false;
    bool m_bVisible = true;
    bool m_bEnabled = true;
    bool m_bMouseEnabled = true;
    std::uint32_t m_dwBkColor = 0;
    std::uint32_t m_dwBorderColor = 0;
    int m_nBorderSize = 0;
    std::wstring m_sBkImage;
};

// dynamic_cast with a null check, for FindControl results.
template <class T>
T* ControlAs(CControlUI* control) {
    return dynamic_cast<T*>(control);
}

}  // namespace zkui
