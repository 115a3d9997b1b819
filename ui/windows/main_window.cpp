#include "main_window.h"

#include <windowsx.h>

#include <cstdint>
#include <utility>

#include "update_messages.h"
#include "zk_message_box.h"

namespace {

// The speed is dropped from the status line when the worker has not renewed it for this long
// (it comes about once a second while bytes arrive): a stalled download shows no stale speed.
constexpr UINT_PTR kRateTimer = 1;
constexpr ULONGLONG kRateStaleMs = 3000;

}  // namespace

MainWindow::MainWindow(std::wstring updateContent, std::wstring downloadUrl, UpdateStarter start)
    : bUpdateSuccess(false),
      strUpdateContent(std::move(updateContent)),
      strDownloadUrl(std::move(downloadUrl)),
      startUpdate(std::move(start)),
      bAllowClose(false),
      bQuitting(false),
      control(std::make_shared<UpdateControl>()) {}

MainWindow::~MainWindow() = default;

HWND CreateUpdateWindow(MainWindow& window) {
    HWND wnd = window.Create(nullptr, L"Quellar Upgrade Version", 0x96C80000, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    if (!wnd) return nullptr;
    ::SetWindowLongW(wnd, GWL_STYLE, ::GetWindowLongW(wnd, GWL_STYLE) & ~WS_THICKFRAME);
    window.CenterWindow();
    window.ShowWindow(true, true);
    return wnd;
}

LRESULT MainWindow::PassOn(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT res = 0;
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, res)) return res;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT MainWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    bool handled = true;
    LRESULT res = 0;
    switch (uMsg) {
    case WM_CREATE: res = OnCreate(uMsg, wParam, lParam, handled); break;
    case WM_DESTROY: res = OnDestroy(uMsg, wParam, lParam, handled); break;
    case WM_SIZE: return 0;  // fixed-size window; layout follows the client size at paint time
    case WM_CLOSE: res = OnClose(uMsg, wParam, lParam, handled); break;
    case WM_NCCALCSIZE: res = OnNcCalcSize(uMsg, wParam, lParam, handled); break;
    case WM_NCPAINT: res = OnNcPaint(uMsg, wParam, lParam, handled); break;
    case WM_NCACTIVATE: res = OnNcActivate(uMsg, wParam, lParam, handled); break;
    case WM_NCHITTEST: res = OnNcHitTest(uMsg, wParam, lParam, handled); break;
    case WM_NCLBUTTONDBLCLK: return 0;  // no maximising from the title strip
    case WM_DOWNLOAD_FAILED:
    case WM_EXTRACT_FAILED:
    case WM_UPDATE_FINISHED:
        OnFinal(uMsg);
        return 0;
    case WM_UPDATE_PROGRESS:
        OnProgress(wParam, lParam);
        return 0;
    case WM_UPDATE_STATUS:
        OnStatus(wParam, lParam);
        return 0;
    case WM_FILE_HELD: return OnFileHeld(reinterpret_cast<const HeldFile*>(lParam));
    case WM_DISK_FULL: return OnDiskFull(reinterpret_cast<const DiskRoom*>(lParam));
    case WM_UPDATE_RATE:
        OnRate(wParam, lParam);
        return 0;
    case WM_INSTALL_PROGRESS:
        OnInstallProgress(wParam);
        return 0;
    case WM_TIMER:
        if (wParam != kRateTimer) return PassOn(uMsg, wParam, lParam);
        OnRateTimer();
        return 0;
    default: handled = false; break;
    }
    if (handled) return res;
    return PassOn(uMsg, wParam, lParam);
}

LRESULT MainWindow::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    LRESULT res = WindowImplBase::OnCreate(uMsg, wParam, lParam, bHandled);
    if (res != 0) return res;
    strUpdateContent = ReleaseNotesText(std::move(strUpdateContent));
    if (zkui::CControlUI* notes = m_PaintManager.FindControl(L"Msg_RichEdit")) notes->SetText(strUpdateContent);
    // No worker means no message will ever come: end as a failed download would.
    bool started = false;
    try {
        started = startUpdate && startUpdate(strDownloadUrl, m_hWnd, control);
    } catch (...) {
    }
    if (!started) PostMessage(WM_DOWNLOAD_FAILED, 0, 0);
    return res;
}

LRESULT MainWindow::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    if (!bAllowClose) return 0;  // only the close button, through the confirmation, leads out
    return PassOn(uMsg, wParam, lParam);
}

LRESULT MainWindow::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    ::PostQuitMessage(0);
    return PassOn(uMsg, wParam, lParam);
}

bool MainWindow::IsClickableInCaption(const wchar_t* cls) const {
    // Only the exact "Button" and "Edit" classes keep their clicks in the title strip.
    return wcscmp(cls, L"Button") == 0 || wcscmp(cls, L"Edit") == 0;
}

void MainWindow::Notify(zkui::TNotifyUI& msg) {
    if (msg.sType != zkui::kNotifyClick || !msg.pSender) return;
    if (msg.pSender->GetName() != L"MainWindow_Close_Btn" || bAllowClose || bQuitting) return;
    if (!ZkMessageBox::Show(m_hWnd, ZkMessageBox::TypeOkCancel, L"提示", L"升级尚未完成，确定退出？")) return;
    if (bAllowClose) return;  // the update ended while the confirmation was open
    if (control->RequestStop()) {
        // Still downloading: the partial archive is not part of the installation.
        bAllowClose = true;
        Close(1);
        return;
    }
    // Installing: ending now would leave a mixed installation. The worker stops at the next
    // item boundary and takes it back; its final message then closes the window.
    bQuitting = true;
    ::ShowWindow(m_hWnd, SW_HIDE);
}

void MainWindow::OnFinal(UINT message) {
    if (bQuitting) {
        // The player has left: no message. Even a worker that finished before it saw the stop
        // does not start the client; the installation is then whole and new.
        bAllowClose = true;
        Close(1);
        return;
    }
    if (heldGivenUp && message == WM_EXTRACT_FAILED) {
        // The player gave up on a held file: the box said why, a second one would only send
        // them to a manual download that the held file would stop as well.
        bAllowClose = true;
        Close(1);
        return;
    }
    switch (message) {
    case WM_DOWNLOAD_FAILED:
        // Nothing was fetched or touched: a manual download would need the same room.
        OnFailed(diskFullText.empty() ? L"下载失败，请手动下载安装最新版本Zorvik！" : diskFullText.c_str());
        break;
    case WM_EXTRACT_FAILED: OnFailed(L"解压缩失败，请手动下载安装最新版本Zorvik！"); break;
    default:
        bAllowClose = true;
        bUpdateSuccess = true;
        Close(1);
        break;
    }
}

void MainWindow::OnFailed(const wchar_t* content) {
    bAllowClose = true;
    ZkMessageBox::Show(m_hWnd, ZkMessageBox::TypeOkCancel, L"", content);
    Close(1);
}

LRESULT MainWindow::OnFileHeld(const HeldFile* held) {
    // Leaving, or already ending: the worker gives up, and no box holds the way out.
    if (!held || !held->path || !held->holder || bQuitting || bAllowClose) return IDCANCEL;
    const std::wstring text = std::wstring(L"文件“") + held->path + L"”正被 " + held->holder +
                              L" 使用。请关闭该程序后点击“确定”重试。";
    if (ZkMessageBox::Show(m_hWnd, ZkMessageBox::TypeOkCancel, L"", text)) return IDOK;
    heldGivenUp = true;
    return IDCANCEL;
}

LRESULT MainWindow::OnDiskFull(const DiskRoom* room) {
    if (room) diskFullText = DiskFullText(room->needed, room->free);
    return 0;
}

void MainWindow::OnStatus(WPARAM status, LPARAM files) {
    std::wstring text;
    switch (status) {
    case kStatusChecking: text = kCheckingFilesText; break;
    case kStatusRepairing:
        text = L"发现 " + std::to_wstring(static_cast<std::uint32_t>(files)) + L" 个文件缺失或已损坏，正在修复……";
        break;
    case kStatusIntact: text = L"游戏文件完好，无需修复。"; break;
    default: return;
    }
    if (zkui::CControlUI* notes = m_PaintManager.FindControl(L"Msg_RichEdit")) notes->SetText(text);
}

void MainWindow::OnProgress(WPARAM wParam, LPARAM lParam) {
    // Only the low 32 bits carry data, also where WPARAM and LPARAM are 64 bits wide.
    const auto done = static_cast<std::uint32_t>(wParam);
    const auto total = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam));
    ProgressView view;
    if (!ComputeProgress(done, total, view)) return;
    downloading = view.percent < 100;
    ShowStatus(view);
}

void MainWindow::OnInstallProgress(WPARAM percent) {
    ProgressView view;
    if (!ComputeInstallProgress(static_cast<std::uint32_t>(percent), view)) return;
    downloading = false;
    ShowStatus(view);
}

void MainWindow::OnRate(WPARAM bytesPerSecond, LPARAM secondsLeft) {
    // A speed that comes after the last byte, or before any percent, has nothing to follow.
    if (!downloading) return;
    rateText = RateSuffix(static_cast<std::uint32_t>(bytesPerSecond),
                          static_cast<std::int32_t>(static_cast<std::uint32_t>(secondsLeft)));
    rateTick = ::GetTickCount64();
    ::SetTimer(m_hWnd, kRateTimer, 1000, nullptr);
    if (zkui::CControlUI* label = m_PaintManager.FindControl(L"UpdateState_Label")) label->SetText(statusText + rateText);
}

void MainWindow::OnRateTimer() {
    if (downloading && ::GetTickCount64() - rateTick < kRateStaleMs) return;
    ::KillTimer(m_hWnd, kRateTimer);
    if (rateText.empty()) return;
    rateText.clear();
    if (zkui::CControlUI* label = m_PaintManager.FindControl(L"UpdateState_Label")) label->SetText(statusText);
}

void MainWindow::ShowStatus(const ProgressView& view) {
    statusText = view.status;
    // The download's speed belongs to its percents only: gone at 100 and during the installation.
    if (!downloading) {
        rateText.clear();
        ::KillTimer(m_hWnd, kRateTimer);
    }
    // Both only invalidate: the next WM_PAINT draws the new state once.
    if (zkui::CControlUI* label = m_PaintManager.FindControl(L"UpdateState_Label")) label->SetText(statusText + rateText);
    if (zkui::CControlUI* bar = m_PaintManager.FindControl(L"Progress_Label")) bar->SetFixedWidth(view.barWidth);
}
