#pragma once
// Multi-line text box: wraps at word boundaries (and between CJK characters), scrolls with
// the wheel, the keyboard and its scroll bar, and lets the user select and copy text.
// Read-only when "readonly" is "true"; otherwise typed characters replace the selection.
#include <cstdint>
#include <string>
#include <vector>

#include "container.h"

namespace zkui {

class CRichEditUI : public CContainerUI {
public:
    CRichEditUI();
    const wchar_t* GetClass() const override { return L"RichEdit"; }
    bool IsFocusable() const override { return true; }

    void SetText(const std::wstring& text) override;
    int GetFont() const { return m_iFont; }
    void SetFont(int id);
    std::uint32_t GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(std::uint32_t argb);
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool readonly) { m_bReadOnly = readonly; }

    // Wrapped lines of the current layout, the height of one line, and the text area.
    int GetLineCount() const { return static_cast<int>(m_lines.size()); }
    std::wstring GetLine(int index) const;
    int GetLineHeight() const { return m_nLineHeight; }
    RECT GetTextRect() const;
    bool IsScrollBarShown() const;
    int GetScrollPos() const;
    void SetScrollPos(int pos);

    // Selection as character offsets [start, end).
    void SetSel(int start, int end);
    void GetSel(int& start, int& end) const;
    std::wstring GetSelText() const;
    void SelectAll() { SetSel(0, static_cast<int>(m_sText.size())); }
    // Puts the selected text on the clipboard (line feeds as CR LF); false when none.
    bool Copy();

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void SetPos(const RECT& rc) override;
    void DoEvent(TEventUI& event) override;
    void PaintText(HDC dc) override;
    void OnScrollPosChanged(int pos) override;

private:
    struct Line {
        int start = 0;   // offset into the text
        int length = 0;  // characters shown (trailing spaces at a wrap are dropped)
    };
    HFONT ResolveFont() const;
    // The text area with the scroll bar shown or hidden.
    RECT TextRectFor(bool barShown) const;
    // Wraps the text (only when the text, the font or the text area changed since the last
    // time) and shows the scroll bar while the text is taller than the box.
    void Relayout();
    void Wrap(int width);
    int HitTest(POINT pt) const;
    int LineWidth(int start, int count) const;
    void ScrollBy(int delta);
    void ReplaceSelection(const std::wstring& with);

    int m_iFont = -1;
    std::uint32_t m_dwTextColor = 0;
    bool m_bReadOnly = false;
    std::vector<Line> m_lines;
    int m_nLineHeight = 0;
    // What the current wrap was made for: a layout pass with the same inputs keeps it.
    bool m_bWrapStale = true;
    HFONT m_wrapFont = nullptr;
    RECT m_wrapWide = {0, 0, 0, 0}, m_wrapNarrow = {0, 0, 0, 0};
    int m_nScroll = 0;  // pixels scrolled when no scroll bar holds the position
    int m_selAnchor = 0, m_selCaret = 0;
    bool m_bSelecting = false;
};

}  // namespace zkui
