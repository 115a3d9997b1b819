#pragma once
// A window that records what the update worker posts to it.
#include <windows.h>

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
    ~RecordingWindow() { DestroyWindow(hwnd_); }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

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
    HWND hwnd_;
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
