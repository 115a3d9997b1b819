/*
 * Gives a window a skinned look: it removes the system frame, builds the controls from a layout
 * file and answers the hit tests that let the user move and resize it. A message goes first to the
 * matching On... handler, then to the paint manager, and last to DefWindowProcW through
 * CWindowWnd. A handler lets it travel on by clearing bHandled, which starts as true. OnCreate
 * connects the window to the paint manager, and OnFinalMessage undoes this once the window is
 * gone.
 */
#include "window_impl_base.h"

#include <windowsx.h>

#include "dialog_builder.h"
#include "skin_resources.h"
#include "zkbase/diagnostics.h"
#include "zkbase/module.h"
#include "zkbase/text.h"

namespace zkui {

void WindowImplBase::OnFinalMessage(HWND hWnd) {
    m_PaintManager.RemovePreMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
    m_PaintManager.Detach();
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        // Close posts WM_CLOSE with its default argument, so Escape in a modal window makes
        // ShowModal return IDOK.
        Close();
        bHandled = true;
        return 0;
    }
    // Enter is left to the focused control (a focused button clicks on it).
    return FALSE;
}

// Passed on, so that DefWindowProcW can destroy the window. An override that leaves bHandled true
// keeps the window open.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, bool& bHandled) {
    if (::IsIconic(m_hWnd)) {
        bHandled = false;
        return 0;
    }
    // TRUE lets a deactivation go ahead; the result is ignored on activation. Not calling
    // DefWindowProcW keeps it from drawing a standard caption.
    return wParam == 0 ? TRUE : FALSE;
}

// Leaving the proposed rectangle unchanged makes the client area cover the whole window, so no
// room is left for a frame.
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, bool&) { return 0; }

LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, bool&) { return 0; }

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool&) {
    // The signed macros matter: screen coordinates are negative on a monitor left of or above the
    // primary one.
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // A maximised window has no resize borders. Otherwise corners are tested before plain edges:
    // with a size box of 4 on every side, (2,2) is the top left corner and (400,2) the top edge.
    if (!::IsZoomed(m_hWnd)) {
        const RECT& box = m_PaintManager.GetSizeBox();
        if (pt.y < client.top + box.top) {
            if (pt.x < client.left + box.left) return HTTOPLEFT;
            if (pt.x > client.right - box.right) return HTTOPRIGHT;
            return HTTOP;
        }
        if (pt.y > client.bottom - box.bottom) {
            if (pt.x < client.left + box.left) return HTBOTTOMLEFT;
            if (pt.x > client.right - box.right) return HTBOTTOMRIGHT;
            return HTBOTTOM;
        }
        if (pt.x < client.left + box.left) return HTLEFT;
        if (pt.x > client.right - box.right) return HTRIGHT;
    }
    const RECT& cap = m_PaintManager.GetCaptionRect();
    // The left and right of the caption are insets from the client edges, while top and bottom are
    // positions. In an 800 wide window, left 10, right 100, top 0 and bottom 32 cover x 10 to 699
    // and y 0 to 31.
    if (pt.x >= client.left + cap.left && pt.x < client.right - cap.right && pt.y >= cap.top && pt.y < cap.bottom) {
        CControlUI* control = m_PaintManager.FindControl(pt);
        if (control) {
            if (!IsClickableInCaption(control->GetClass())) return HTCAPTION;
        }
    }
    return HTCLIENT;
}

bool WindowImplBase::IsClickableInCaption(const wchar_t* cls) const {
    // Buttons, options and text stay clickable inside the strip.
    const std::wstring_view name = cls;
    return zk::EqualsAsciiNoCase(name, L"Button") || zk::EqualsAsciiNoCase(name, L"Option") ||
           zk::EqualsAsciiNoCase(name, L"Text");
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, bool& bHandled) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    // The position is relative to the monitor, not the desktop. A monitor starting at x = 1920
    // with a 40 pixel taskbar on top gives (0,40). Without these values a captionless window would
    // maximise over the taskbar.
    info->ptMaxPosition.x = mi.rcWork.left - mi.rcMonitor.left;
    info->ptMaxPosition.y = mi.rcWork.top - mi.rcMonitor.top;
    info->ptMaxSize.x = mi.rcWork.right - mi.rcWork.left;
    info->ptMaxSize.y = mi.rcWork.bottom - mi.rcWork.top;
    SIZE mn = m_PaintManager.GetMinInfo(), mx = m_PaintManager.GetMaxInfo();
    // Zero means no limit was set, and the system's value stays.
    if (mn.cx > 0) info->ptMinTrackSize.x = mn.cx;
    if (mn.cy > 0) info->ptMinTrackSize.y = mn.cy;
    if (mx.cx > 0) info->ptMaxTrackSize.x = mx.cx;
    if (mx.cy > 0) info->ptMaxTrackSize.y = mx.cy;
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    // Windows uses the low four bits of the command internally, so they are masked off: 0xF063
    // still counts as SC_CLOSE (0xF060).
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        SendMessage(WM_CLOSE);
        return 0;
    }
    return ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void WindowImplBase::OnSkinLoadFailed(const std::wstring& file) {
    zk::DebugLine(L"资源错误" + file);
    ::MessageBoxW(nullptr, L"加载资源文件失败", L"Duilib", MB_OK | MB_ICONERROR);
    ::ExitProcess(1);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool&) {
    // WS_CAPTION goes so the system has no title bar to draw. The clip styles keep child and
    // sibling windows from being painted over.
    LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(WS_CAPTION);
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    // Windows caches frame data, so a style change takes effect only after SWP_FRAMECHANGED, which
    // sends WM_NCCALCSIZE again.
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    m_PaintManager.Init(m_hWnd);
    m_PaintManager.AddPreMessageFilter(this);
    // Must precede the builder, which loads the layout file. The path is shared by the process, so
    // the first window to find it empty sets it.
    if (GetResourcePath().empty()) SetResourcePath(zk::ModuleFolder(GetInstance()) + GetSkinFolder());

    CDialogBuilder builder;
    std::wstring file = GetSkinFile();
    std::unique_ptr<CControlUI> root = builder.Create(file, &m_PaintManager);
    if (!root) {
        OnSkinLoadFailed(file);
        return -1;
    }
    // Ownership of the control tree moves to the paint manager here.
    m_PaintManager.AttachDialog(std::move(root));
    m_PaintManager.AddNotifier(this);
    return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT res = 0;
    bool handled = true;
    switch (uMsg) {
    case WM_CREATE: res = OnCreate(uMsg, wParam, lParam, handled); break;
    case WM_CLOSE: res = OnClose(uMsg, wParam, lParam, handled); break;
    case WM_DESTROY: res = OnDestroy(uMsg, wParam, lParam, handled); break;
    case WM_NCACTIVATE: res = OnNcActivate(uMsg, wParam, lParam, handled); break;
    case WM_NCCALCSIZE: res = OnNcCalcSize(uMsg, wParam, lParam, handled); break;
    case WM_NCPAINT: res = OnNcPaint(uMsg, wParam, lParam, handled); break;
    case WM_NCHITTEST: res = OnNcHitTest(uMsg, wParam, lParam, handled); break;
    case WM_GETMINMAXINFO: res = OnGetMinMaxInfo(uMsg, wParam, lParam, handled); break;
    case WM_SYSCOMMAND: res = OnSysCommand(uMsg, wParam, lParam, handled); break;
    default: handled = false; break;
    }
    if (handled) return res;
    // Reached by unlisted messages and by those whose handler cleared the flag; the paint manager
    // may replace res.
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, res)) return res;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace zkui
