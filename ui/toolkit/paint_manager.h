#pragma once
// One per window: owns the control tree, fonts and images of that window, dispatches mouse,
// keyboard and paint messages to the controls, and sends their notifications to the window.
// Painting happens only in WM_PAINT, into an off-screen 32-bit DIB that is then blitted once.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "image_cache.h"
#include "ui_events.h"
#include "zkbase/handles.h"

namespace zkui {

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // Process-wide settings (thin forwards to the skin resources).
    static void SetInstance(HINSTANCE instance);
    static void SetResourcePath(const std::wstring& path);
    // The toolkit's message loop: runs until WM_QUIT.
    static void MessageLoop();
    // Offers a message to the pre-filters of the window it is for; true when consumed.
    static bool TranslateMessage(const MSG* msg);

    void Init(HWND wnd);
    // Forgets the window (it is being destroyed) and releases the control tree.
    void Detach();
    HWND GetPaintWindow() const { return m_hWndPaint; }

    // Takes the tree over; false for null.
    bool AttachDialog(std::unique_ptr<CControlUI> root);
    CControlUI* GetRoot() const { return m_pRoot.get(); }
    CControlUI* FindControl(const std::wstring& name) const;
    CControlUI* FindControl(POINT pt) const;

    // Window attributes from the layout file.
    void SetInitSize(int cx, int cy);
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    const RECT& GetCaptionRect() const { return m_rcCaption; }
    void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
    const RECT& GetSizeBox() const { return m_rcSizeBox; }
    void SetSizeBox(const RECT& rc) { m_rcSizeBox = rc; }
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy) { m_szMinWindow = {cx, cy}; }
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = {cx, cy}; }

    // Fonts: numbered, per window or shared by every window of the process. An undefined
    // number gives the default font (the system's GUI font, default character set).
    void AddFont(int id, const std::wstring& face, int size, bool bold, bool underline, bool italic, bool shared,
                 bool make_default);
    HFONT GetFont(int id) const;
    bool HasFont(int id) const;
    HFONT GetDefaultFont() const;
    std::uint32_t GetDefaultTextColor() const { return m_dwDefaultTextColor; }

    ImageCache& Images() { return m_images; }
    // A DC for measuring text (not for drawing on screen).
    HDC GetMeasureDC();

    void Invalidate(const RECT& rc);
    // A layout pass of the whole tree at the next paint, and a repaint of the whole window.
    void NeedUpdate();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    // Lays the tree out now if anything asked for it or the client size changed.
    void UpdateLayout();

    void SetFocus(CControlUI* control);
    CControlUI* GetFocus() const { return m_pFocus; }
    CControlUI* GetHot() const { return m_pEventHover; }
    CControlUI* GetCaptured() const { return m_pEventClick; }
    // A control is going away: forget every pointer to it.
    void ReapObjects(CControlUI* control);

    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    void SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0);
    // Keyboard pre-filters: offered the window's messages before they are translated.
    bool AddPreMessageFilter(IMessageFilterUI* filter);
    bool RemovePreMessageFilter(IMessageFilterUI* filter);

    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // Mouse, keyboard, paint and focus messages for the controls; true when consumed.
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    // Draws the whole tree into dc (a memory DC of client size).
    void PaintTree(HDC dc, const RECT& rcPaint);
    // Renders the client area into 0xAARRGGBB pixels, top row first (for checks and pictures).
    bool RenderToPixels(std::vector<std::uint32_t>& pixels, int& width, int& height);

private:
    struct FontEntry {
        zk::FontHandle font;
        std::wstring face;
        int size = 12;
    };
    using FontTable = std::map<int, FontEntry>;
    static FontTable& SharedFonts();
    static HFONT& SharedDefaultFont();

    void Paint(HDC target, const RECT& rcPaint);
    void ReleaseTree();
    void SendMouse(CControlUI* control, int type, POINT pt, WPARAM wParam, LPARAM lParam);
    // The parts of MessageHandler: mouse and keyboard input turned into control events.
    CControlUI* OwnControlAt(POINT pt);
    void OnMouseMove(WPARAM wParam, LPARAM lParam);
    void OnMouseLeave();
    void OnButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The held button's control gets type (button up, or cancel when the capture is lost).
    void EndClick(int type, POINT pt, WPARAM wParam, LPARAM lParam);
    bool OnMouseWheel(WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool OnSetCursor(LPARAM lParam, LRESULT& lRes);
    void SendKey(UINT uMsg, WPARAM wParam, LPARAM lParam);
    friend class DispatchScope;

    HWND m_hWndPaint = nullptr;
    std::unique_ptr<CControlUI> m_pRoot;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    bool m_bMouseTracking = false;
    bool m_bUpdateNeeded = false;
    int m_dispatchDepth = 0;
    bool m_bReleasePending = false;

    SIZE m_szInitWindowSize = {0, 0};
    SIZE m_szMinWindow = {0, 0};
    SIZE m_szMaxWindow = {0, 0};
    RECT m_rcCaption = {0, 0, 0, 0};
    RECT m_rcSizeBox = {0, 0, 0, 0};
    std::uint32_t m_dwDefaultTextColor = 0xFF000000;

    FontTable m_fonts;
    mutable zk::FontHandle m_defaultFont;  // the system's GUI font with the default character set; made on first use
    HFONT m_customDefault = nullptr;
    ImageCache m_images;
    zk::MemoryDc m_measureDc;  // made on first use

    zk::BitmapHandle m_offscreen;
    SIZE m_offscreenSize = {0, 0};

    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_preFilters;
};

}  // namespace zkui
