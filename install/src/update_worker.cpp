#include "update_worker.h"

#include <thread>

#include "archive_url.h"
#include "download_archive.h"
#include "install_names.h"
#include "install_transaction.h"
#include "update_messages.h"

namespace {

void Post(HWND window, UINT message) { PostMessageW(window, message, 0, 0); }

}  // namespace

void RunUpdate(const std::wstring& url, HWND window, const std::wstring& installFolder, UpdateControl* control,
               const ExpectedArchive& expected) {
    UINT final = WM_DOWNLOAD_FAILED;
    try {
        std::wstring name = ArchiveNameFromUrl(url);
        // The archive must not take a name the installation keeps for its own bookkeeping.
        if (installFolder.empty() || name.empty() || !IsHttpsUrl(url) || IsBookkeepingName(name)) {
            Post(window, WM_DOWNLOAD_FAILED);
            return;
        }
        // The URL's name is only checked: the archive is kept under a name of the installation's
        // own, so neither the download nor the clean-up can ever take an installation file. An
        // archive an earlier run left is resumed when its record vouches for it, else deleted
        // (the download step decides).
        std::wstring archivePath = installFolder + kArchiveName;
        BindCallback sink(window);
        if (!DownloadArchive(url, archivePath, sink, expected)) {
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

bool StartUpdateWorker(const std::wstring& url, HWND window, const std::wstring& installFolder,
                       std::shared_ptr<UpdateControl> control, const ExpectedArchive& expected) {
    try {
        std::thread([url, window, installFolder, control, expected]() {
            RunUpdate(url, window, installFolder, control.get(), expected);
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}
