#pragma once
// Events the paint manager hands to controls, notifications controls send to the window,
// and the three callback interfaces a window implements.
#include <windows.h>

#include <memory>
#include <string>

namespace zkui {

class CControlUI;

enum UiEventType {
    UIEVENT_MOUSEMOVE = 1,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_DBLCLICK,
    UIEVENT_BUTTONUP,
    UIEVENT_CANCELMODE,  // mouse capture lost while a control held it
    UIEVENT_SCROLLWHEEL,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SETFOCUS,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETCURSOR,
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse = {0, 0};
    WCHAR chKey = 0;
    WORD wKeyState = 0;  // MK_* flags, plus MK_CONTROL/MK_SHIFT for keys
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool bHandled = false;  // set by a control that consumed WM_SETCURSOR
};

// Notification types sent by the controls.
constexpr const wchar_t* kNotifyClick = L"click";

struct TNotifyUI {
    std::wstring sType;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse = {0, 0};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual void Notify(TNotifyUI& msg) = 0;

protected:
    ~INotifyUI() = default;
};

class IMessageFilterUI {
public:
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;

protected:
    ~IMessageFilterUI() = default;
};

}  // namespace zkui
