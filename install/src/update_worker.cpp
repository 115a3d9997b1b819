#include "update_worker.h"

#include <io.h>

#include <thread>

#include "archive_url.h"
#include "download_archive.h"
#include "install_transaction.h"
#include "update_messages.h"
#include "zkbase/module.h"

namespace {

void Post(HWND window, UINT message) { PostMessageW(window, message, 0, 0); }

}  // namespace

void RunUpdate(const std::wstring& url, HWND window, const std::wstring& installFolder, UpdateControl* control) {
    UINT final = WM_DOWNLOAD_FAILED;
    try {
        std::wstring name = ArchiveNameFromUrl(url);
        // The archive must not take a name the installation keeps for its own bookkeeping.
        if (installFolder.empty() || name.empty() || !IsHttpsUrl(url) || IsBookkeepingName(name)) {
            Post(window, WM_DOWNLOAD_FAILED);
            return;
        }
        std::wstring archivePath = installFolder + name;
        if (_waccess(archivePath.c_str(), 0) == 0) DeleteFileW(archivePath.c_str());
        BindCallback sink(window);
        if (!DownloadArchive(url, archivePath, sink)) {
            Post(window, WM_DOWNLOAD_FAILED);
            return;
        }
        final = WM_EXTRACT_FAILED;
        // The player left during the download: the installation never begins.
        if (control && !control->BeginInstall()) {
            Post(window, final);
            return;
        }
        final = InstallArchive(installFolder, archivePath, control);
    } catch (...) {
        // Out of memory: still exactly one final message.
    }
    Post(window, final);
}

void UpdateWorker(std::wstring url, HWND window) { RunUpdate(url, window, zk::ModuleFolder()); }

bool StartUpdateWorker(const std::wstring& url, HWND window, std::shared_ptr<UpdateControl> control) {
    try {
        std::thread([url, window, control]() { RunUpdate(url, window, zk::ModuleFolder(), control.get()); })
            .detach();
        return true;
    } catch (...) {
        return false;
    }
}
