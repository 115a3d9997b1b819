#pragma once
// The update window: shows the release notes and the download's progress, starts the update
// worker and turns its messages into screen updates, failure notices and the end of the run.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "update_control.h"
#include "update_messages.h"
#include "update_progress.h"
#include "zkui.h"

// Starts the update worker for the URL on a thread of its own, posting to the window; the
// control carries a confirmed quit to it. False when no thread could be started. The launcher's
// outcome code gives it, bound to the installation folder and to what the archive must be.
using UpdateStarter =
    std::function<bool(const std::wstring& url, HWND window, std::shared_ptr<UpdateControl> control)>;

// What the release notes area says while a repair checks the files.
inline constexpr wchar_t kCheckingFilesText[] = L"正在检查游戏文件，请稍候……";

class MainWindow : public zkui::WindowImplBase {
public:
    // The release notes, the archive's URL, and what starts the update once the window exists.
    MainWindow(std::wstring updateContent, std::wstring downloadUrl, UpdateStarter startUpdate);
    ~MainWindow() override;

    // Read once the message loop has ended: true means the client is to be started.
    bool UpdateSucceeded() const { return bUpdateSuccess; }

protected:
    const wchar_t* GetWindowClassName() const override { return L"MainWindow"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return L"MainWindow.xml"; }
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    bool IsClickableInCaption(const wchar_t* cls) const override;
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    void Notify(zkui::TNotifyUI& msg) override;

private:
    LRESULT PassOn(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void OnProgress(WPARAM wParam, LPARAM lParam);
    void OnRate(WPARAM bytesPerSecond, LPARAM secondsLeft);
    void OnInstallProgress(WPARAM percent);
    void OnRateTimer();
    void ShowStatus(const ProgressView& view);
    void OnStatus(WPARAM status, LPARAM files);
    void OnFailed(const wchar_t* content);
    void OnFinal(UINT message);
    // A file the worker must replace is held: asks the player to close its holder and retry.
    LRESULT OnFileHeld(const HeldFile* held);
    // The volume lacks room: the box of the failure that follows says so instead.
    LRESULT OnDiskFull(const DiskRoom* room);

    bool bUpdateSuccess;
    std::wstring strUpdateContent;
    std::wstring strDownloadUrl;
    UpdateStarter startUpdate;
    bool bAllowClose;
    // The player confirmed leaving while the worker was installing: the window is hidden and
    // waits for the worker to take the installation back before it closes.
    bool bQuitting;
    // The player cancelled the held-file box: the worker's failure that follows closes quietly.
    bool heldGivenUp = false;
    // What the failed download's box says instead of its own text when the worker found no room.
    std::wstring diskFullText;
    std::shared_ptr<UpdateControl> control;
    // The status line: the described text with its percent, then the download's speed and time
    // left while the download runs and the worker keeps reporting them.
    std::wstring statusText;
    bool downloading = false;  // a download percent below 100 is on the status line
    std::wstring rateText;
    ULONGLONG rateTick = 0;    // when the speed last came
};

// Creates the update window as a top-level window, takes away its sizing frame, centres and
// shows it: the launcher's sequence, which its tests follow too. Null when it could not be made.
HWND CreateUpdateWindow(MainWindow& window);
