#pragma once
// The usual base of a skinned window: builds itself from a layout file on WM_CREATE, turns
// Escape into a close request, hit-tests its caption strip for dragging, draws no frame,
// and receives its controls' notifications in Notify.
#include <memory>
#include <string>

#include "paint_manager.h"
#include "ui_events.h"
#include "window.h"

namespace zkui {

class WindowImplBase : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
public:
    WindowImplBase() = default;
    ~WindowImplBase() override = default;

    void OnFinalMessage(HWND hWnd) override;
    // Ignores them: a window that acts on clicks overrides this.
    void Notify(TNotifyUI&) override {}
    // Keyboard pre-filter: Escape becomes a close request.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    CPaintManagerUI& GetPaintManager() { return m_PaintManager; }

protected:
    virtual std::wstring GetSkinFolder() = 0;
    virtual std::wstring GetSkinFile() = 0;
    const wchar_t* GetWindowClassName() const override = 0;
    UINT GetClassStyle() const override { return CS_DBLCLKS; }

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    // Controls of this class stay clickable inside the caption strip (the rest of it drags).
    virtual bool IsClickableInCaption(const wchar_t* cls) const;

    CPaintManagerUI m_PaintManager;

private:
    LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    // What a failed layout load does: debugger line, system message box, exit code 1.
    void OnSkinLoadFailed(const std::wstring& file);
};

}  // namespace zkui
