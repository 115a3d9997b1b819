#include "update_worker.h"

#include <io.h>

#include <thread>
#include <vector>

#include "archive_url.h"
#include "download_archive.h"
#include "install_folder.h"
#include "item_path.h"
#include "move_aside.h"
#include "seven_zip_archive.h"
#include "update_messages.h"

namespace {

void Post(HWND window, UINT message) { PostMessageW(window, message, 0, 0); }

// Items without a stored name are written as "[Content]"; that is what they replace.
std::wstring TargetName(const std::wstring& itemName) { return itemName.empty() ? L"[Content]" : itemName; }

// Everything after the download; the final message for it.
UINT Install(const std::wstring& folder, const std::wstring& archivePath) {
    SevenZipExtractor extractor;
    extractor.SetArchivePath(archivePath);
    std::vector<std::wstring> names = extractor.ListItemNames();
    // Nothing in the installation is touched unless every item stays inside it.
    for (auto& n : names) {
        n = TargetName(n);
        if (!IsConfinedItemPath(n)) return WM_EXTRACT_FAILED;
    }
    SupersededItems superseded;
    for (const auto& n : names) {
        if (!MoveAside(folder, n, superseded)) {
            RestoreInstallation(folder, superseded, ExtractJournal());
            return WM_EXTRACT_FAILED;
        }
    }
    // The old items stay until the new ones are in place, so a failure loses nothing.
    if (extractor.ExtractAll(folder) != 0) {
        RestoreInstallation(folder, superseded, extractor.Journal());
        return WM_EXTRACT_FAILED;
    }
    RemoveSuperseded(folder, superseded.names);
    DeleteFileW(archivePath.c_str());
    return WM_UPDATE_FINISHED;
}

}  // namespace

void RunUpdate(const std::wstring& url, HWND window, const std::wstring& installFolder) {
    UINT final = WM_DOWNLOAD_FAILED;
    try {
        std::wstring name = ArchiveNameFromUrl(url);
        if (installFolder.empty() || name.empty() || !IsHttpsUrl(url)) {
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
        final = Install(installFolder, archivePath);
    } catch (...) {
        // Out of memory: still exactly one final message.
    }
    Post(window, final);
}

void UpdateWorker(std::wstring url, HWND window) { RunUpdate(url, window, InstallationFolder()); }

bool StartUpdateWorker(const std::wstring& url, HWND window) {
    try {
        std::thread(UpdateWorker, url, window).detach();
        return true;
    } catch (...) {
        return false;
    }
}
