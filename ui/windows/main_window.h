#pragma once
// The update window: shows the release notes and the download's progress, starts the update
// worker and turns its messages into screen updates, failure notices and the end of the run.
#include <memory>
#include <string>

#include "expected_archive.h"
#include "update_control.h"
#include "zkui.h"

class MainWindow : public zkui::WindowImplBase {
public:
    // The release notes, the archive's URL, and what the manifest says the archive is (checked
    // after the download, before anything in the installation is touched).
    MainWindow(std::wstring updateContent, std::wstring downloadUrl, ExpectedArchive expected = ExpectedArchive());
    ~MainWindow() override;

    // Read once the message loop has ended: true means the client is to be started.
    bool bUpdateSuccess;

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

    // Starts the update worker on a detached thread with its own copy of the URL; false when
    // no thread could be started.
    virtual bool StartWorker(const std::wstring& url);

    // Shared with the worker: how a confirmed quit reaches it.
    const std::shared_ptr<UpdateControl>& Control() const { return control; }

private:
    LRESULT PassOn(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void OnProgress(WPARAM wParam, LPARAM lParam);
    void OnFailed(const wchar_t* content);
    void OnFinal(UINT message);

    std::wstring strUpdateContent;
    std::wstring strDownloadUrl;
    ExpectedArchive expectedArchive;
    bool bAllowClose;
    // The player confirmed leaving while the worker was installing: the window is hidden and
    // waits for the worker to take the installation back before it closes.
    bool bQuitting;
    std::shared_ptr<UpdateControl> control;
};
