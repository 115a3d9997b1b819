/*
 * Ties a C++ object to a Win32 window by passing the object through CreateWindowExW and keeping
 * its pointer in the window's user data. StaticWndProc stores that pointer on WM_NCCREATE,
 * forwards later messages to the virtual HandleMessage, and cuts the tie on WM_NCDESTROY. m_hWnd
 * is the shared state: it is null again once the window is gone, which is also what ends the loop
 * in ShowModal.
 */
#include "window.h"

#include <string>

#include "paint_manager.h"
#include "skin_resources.h"

namespace zkui {

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    // A window that outlives its object (a modal loop ended by WM_QUIT) is unhooked first, so
    // no message reaches the half-destroyed object, and then destroyed with it.
    if (!m_hWnd || !::IsWindow(m_hWnd)) return;
    HWND wnd = m_hWnd;
    // By now the derived parts are already destroyed, so a virtual call would reach only this
    // base. With the pointer cleared, the messages of DestroyWindow go to DefWindowProcW and
    // OnFinalMessage is not called.
    m_hWnd = nullptr;
    ::SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    // DestroyWindow works only on the thread that created the window.
    if (::GetWindowThreadProcessId(wnd, nullptr) == ::GetCurrentThreadId()) ::DestroyWindow(wnd);
}

bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = GetClassStyle();
    wc.lpfnWndProc = CWindowWnd::StaticWndProc;
    wc.hInstance = GetInstance();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // With no background brush Windows does not erase the client area before painting.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = GetWindowClassName();
    if (::RegisterClassExW(&wc)) return true;
    // A second window of the same class finds it registered, which counts as success; the first
    // registration's style and procedure stay in force.
    return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, const wchar_t* pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                        HMENU hMenu) {
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                  hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, const wchar_t* pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y,
                        int cx, int cy, HMENU hMenu) {
    if (!RegisterWindowClass()) return nullptr;
    // StaticWndProc sets m_hWnd during this call, so handlers can use it before the call returns.
    // The assignment also leaves it null when creation fails.
    m_hWnd = ::CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName ? pstrName : L"", dwStyle, x, y, cx, cy,
                               hwndParent, hMenu, GetInstance(), this);
    return m_hWnd;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (!::IsWindow(m_hWnd)) return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
    if (!::IsWindow(m_hWnd)) return 0;
    UINT nRet = 0;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    ShowWindow(true, true);
    if (owner) ::EnableWindow(owner, FALSE);
    MSG msg = {};
    bool quit = false;
    while (::IsWindow(m_hWnd)) {
        // The null window filter takes messages for all windows of the thread, so the other
        // windows keep working while this one is modal.
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;  // WM_QUIT: hand it on to the caller's loop
            break;
        }
        if (got < 0) break;
        // Close posts its message, so its result passes through here. The owner must be enabled
        // before the dispatch destroys this window, or Windows may activate another program's
        // window instead.
        if (msg.message == WM_CLOSE && msg.hwnd == m_hWnd) {
            nRet = static_cast<UINT>(msg.wParam);
            if (owner) {
                ::EnableWindow(owner, TRUE);
                ::SetFocus(owner);
            }
        }
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // Also covers the exits in which no posted WM_CLOSE came through the loop.
    if (owner && ::IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
        ::SetFocus(owner);
    }
    if (quit) ::PostQuitMessage(static_cast<int>(msg.wParam));
    return nRet;
}

void CWindowWnd::Close(UINT nRet) {
    if (!::IsWindow(m_hWnd)) return;
    PostMessage(WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

void CWindowWnd::CenterWindow() {
    if (!::IsWindow(m_hWnd)) return;
    RECT dlg;
    ::GetWindowRect(m_hWnd, &dlg);
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoW(::MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    RECT work = mi.rcWork;
    RECT area = work;
    // A minimised owner has no useful rectangle, so the work area stands in for it.
    if (owner && !::IsIconic(owner)) ::GetWindowRect(owner, &area);
    int w = dlg.right - dlg.left, h = dlg.bottom - dlg.top;
    // Centre minus half the size: an area from 0 to 1920 and a window 400 wide give x = 960 - 200
    // = 760.
    int x = (area.left + area.right) / 2 - w / 2;
    int y = (area.top + area.bottom) / 2 - h / 2;
    // The left and top checks come last, so a window larger than the work area keeps its upper
    // left corner visible.
    if (x + w > work.right) x = work.right - w;
    if (x < work.left) x = work.left;
    if (y + h > work.bottom) y = work.bottom - h;
    if (y < work.top) y = work.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::StaticWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* self = nullptr;
    if (uMsg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
        self = static_cast<CWindowWnd*>(cs->lpCreateParams);
        if (self) {
            self->m_hWnd = hWnd;
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    } else {
        // Null for messages that arrive before WM_NCCREATE; these take the default path at the
        // end.
        self = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (uMsg == WM_NCDESTROY && self) {
            LRESULT res = ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
            // The handle is cleared before the callback, which therefore gets it as an argument.
            // The object is not touched after OnFinalMessage returns.
            self->m_hWnd = nullptr;
            self->OnFinalMessage(hWnd);
            return res;
        }
    }
    if (self) return self->HandleMessage(uMsg, wParam, lParam);
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace zkui
