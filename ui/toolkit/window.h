#pragma once
// A window object bound to one Win32 window: class registration, creation, the window
// procedure that forwards to HandleMessage, modal running, centring and close requests.
#include <windows.h>

namespace zkui {

class CWindowWnd {
public:
    CWindowWnd();
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    bool RegisterWindowClass();

    HWND Create(HWND hwndParent, const wchar_t* pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                HMENU hMenu = nullptr);
    HWND Create(HWND hwndParent, const wchar_t* pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);

    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Shows the window, disables its owner and runs a message loop until the window is gone
    // (or WM_QUIT, which is posted again for the caller's loop). Returns the wParam of the
    // WM_CLOSE that ended it.
    UINT ShowModal();
    // Posts WM_CLOSE with nRet as wParam, if the window still exists.
    void Close(UINT nRet = IDOK);
    // Centres over the owner (when there is one that is not minimised) or the work area of
    // the nearest monitor, then keeps the window inside that monitor's work area.
    void CenterWindow();

    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

protected:
    virtual const wchar_t* GetWindowClassName() const = 0;
    virtual UINT GetClassStyle() const { return 0; }

    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // After WM_NCDESTROY: the window is gone, the object is not.
    virtual void OnFinalMessage(HWND hWnd) {}

    static LRESULT CALLBACK StaticWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
};

}  // namespace zkui
