#pragma once
// Label: text and/or a background image, no input. Button: a label with state images that
// sends "click" for a mouse click or Space/Enter while it has the focus.
#include <cstdint>
#include <string>

#include "control.h"

namespace zkui {

class CLabelUI : public CControlUI {
public:
    CLabelUI();
    const wchar_t* GetClass() const override { return L"Label"; }

    int GetFont() const { return m_iFont; }
    void SetFont(int id);
    std::uint32_t GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(std::uint32_t argb);
    UINT GetTextStyle() const { return m_uTextStyle; }
    void SetTextStyle(UINT style);
    bool IsMultiLine() const { return (m_uTextStyle & DT_SINGLELINE) == 0; }
    void SetMultiLine(bool multi);

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintText(HDC dc) override;

protected:
    HFONT ResolveFont() const;
    std::uint32_t ResolveTextColor() const;

    int m_iFont = -1;  // -1: none named, the default font
    std::uint32_t m_dwTextColor = 0;
    UINT m_uTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
};

class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    const wchar_t* GetClass() const override { return L"Button"; }

    bool IsFocusable() const override { return true; }
    void SetNormalImage(const std::wstring& image);
    void SetHotImage(const std::wstring& image);
    void SetPushedImage(const std::wstring& image);
    bool IsHot() const { return (m_uButtonState & kHot) != 0; }
    bool IsPushed() const { return (m_uButtonState & kPushed) != 0; }

    // Sends "click"; the caller must not touch the button afterwards, because the window
    // may run a modal loop or close from its handler.
    virtual bool Activate();

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void DoEvent(TEventUI& event) override;
    void SetEnabled(bool enabled) override;
    void PaintStatusImage(HDC dc) override;

private:
    static constexpr UINT kHot = 1, kPushed = 2, kCaptured = 4;
    UINT m_uButtonState = 0;
    std::wstring m_sNormalImage, m_sHotImage, m_sPushedImage;
};

}  // namespace zkui
