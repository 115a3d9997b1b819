#pragma once
// A window that records what the update worker posts to it, and answers what it sends to it.
#include <windows.h>

#include <functional>
#include <utility>
#include <vector>

#include "update_messages.h"

namespace insttest {

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class RecordingWindow {
public:
    RecordingWindow() {
        hwnd_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~RecordingWindow() {
        RemovePropW(hwnd_, kSelf);
        DestroyWindow(hwnd_);
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

    // What the window answers when the worker sends it this message (lParam in, the result out),
    // as the update window would; unanswered, the static window's 0.
    void Answer(UINT message, std::function<LRESULT(LPARAM)> answer) {
        answered_ = message;
        answer_ = std::move(answer);
        SetPropW(hwnd_, kSelf, this);
        base_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
    }

    // Everything posted so far, waiting up to timeoutMs for a final message.
    std::vector<Posted> Collect(DWORD timeoutMs = 0) {
        std::vector<Posted> out;
        DWORD start = GetTickCount();
        for (;;) {
            MSG m;
            while (PeekMessageW(&m, hwnd_, 0, 0, PM_REMOVE)) {
                if (m.message >= WM_DOWNLOAD_FAILED) out.push_back({m.message, m.wParam, m.lParam});
            }
            if (HasFinal(out) || GetTickCount() - start >= timeoutMs) return out;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
        }
    }

    static bool IsFinal(UINT message) {
        return message == WM_DOWNLOAD_FAILED || message == WM_EXTRACT_FAILED || message == WM_UPDATE_FINISHED;
    }

    static bool HasFinal(const std::vector<Posted>& v) {
        for (const auto& p : v)
            if (IsFinal(p.message)) return true;
        return false;
    }

private:
    static constexpr const wchar_t* kSelf = L"insttest.RecordingWindow";
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = static_cast<RecordingWindow*>(GetPropW(h, kSelf));
        if (!self) return DefWindowProcW(h, m, w, l);
        if (m == self->answered_) return self->answer_(l);
        return CallWindowProcW(self->base_, h, m, w, l);
    }

    HWND hwnd_;
    UINT answered_ = 0;
    std::function<LRESULT(LPARAM)> answer_;
    WNDPROC base_ = nullptr;
};

// The final messages only, in order.
inline std::vector<UINT> Finals(const std::vector<Posted>& v) {
    std::vector<UINT> out;
    for (const auto& p : v)
        if (RecordingWindow::IsFinal(p.message)) out.push_back(p.message);
    return out;
}

// The installation's percents (WM_INSTALL_PROGRESS), in order.
inline std::vector<WPARAM> InstallPercents(const std::vector<Posted>& v) {
    std::vector<WPARAM> out;
    for (const auto& p : v)
        if (p.message == WM_INSTALL_PROGRESS) out.push_back(p.wParam);
    return out;
}

}  // namespace insttest
