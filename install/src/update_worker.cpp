#include "update_worker.h"

#include <thread>

#include "archive_check.h"
#include "archive_url.h"
#include "download_archive.h"
#include "install_names.h"
#include "install_transaction.h"
#include "signed_build.h"
#include "update_messages.h"
#include "zk_net.h"
#include "zkbase/handles.h"
#include "zkbase/text.h"

namespace {

void Post(HWND window, UINT message) { PostMessageW(window, message, 0, 0); }

// Fetches the signed build's file list under a bookkeeping name, checks it against the manifest
// and reads it. The file goes again whatever the outcome.
bool FetchBuildList(const SignedFile& ref, const std::wstring& folder, BuildList* out) {
    if (!IsHttpsUrl(ref.Url) || ref.Size > kMaxBuildListBytes || ref.Sha256.empty()) return false;
    const std::wstring path = folder + kFileListName;
    const std::optional<std::string> url = zk::Utf8FromWide(ref.Url), file = zk::Utf8FromWide(path);
    if (!url || !file) return false;
    zk_download_options opt{};
    opt.struct_size = sizeof opt;
    opt.max_size = ref.Size;
    zk_download_result res{};
    res.struct_size = sizeof res;
    const bool fetched = zk_http_download_ex(url->c_str(), file->c_str(), &opt, &res) == ZK_OK &&
                         (res.flags & ZK_DLR_COMPLETE) && ArchiveMatches(path, ref.Size, ref.Sha256);
    std::string bytes;
    if (fetched) {
        const zk::KernelHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        bytes.resize(static_cast<size_t>(ref.Size));
        DWORD got = 0;
        if (!h || (ref.Size && (!ReadFile(h.get(), &bytes[0], static_cast<DWORD>(ref.Size), &got, nullptr) ||
                                got != ref.Size)))
            bytes.clear();
    }
    DeleteFileW(path.c_str());
    return fetched && ParseBuildList(bytes, out);
}

// A version file's text without the white space around it (a line end, say).
std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// Only a delta made over exactly the installed version can give the build.
const DeltaArchive* DeltaFor(const ExpectedArchive& expected) {
    const std::wstring installed = Trimmed(expected.InstalledVersion);
    if (installed.empty()) return nullptr;
    for (const DeltaArchive& d : expected.Deltas)
        if (Trimmed(d.From) == installed && IsHttpsUrl(d.Archive.Url) && !d.Archive.Sha256.empty()) return &d;
    return nullptr;
}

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
        // The signed build, when the manifest names it: the installation must end as exactly that.
        BuildList build;
        if (expected.Files && !FetchBuildList(*expected.Files, installFolder, &build)) {
            Post(window, WM_DOWNLOAD_FAILED);
            return;
        }
        const DeltaArchive* delta = expected.Files ? DeltaFor(expected) : nullptr;
        const ExpectedArchive deltaExpected{delta ? std::optional<uint64_t>(delta->Archive.Size) : std::nullopt,
                                            delta ? delta->Archive.Sha256 : std::string(), {}, {}, {}};
        if (!DownloadArchive(delta ? delta->Archive.Url : url, archivePath, sink, delta ? deltaExpected : expected)) {
            Post(window, WM_DOWNLOAD_FAILED);
            return;
        }
        final = WM_EXTRACT_FAILED;
        // The player left during the download: the installation never begins.
        if (control && !control->BeginInstall()) {
            Post(window, final);
            return;
        }
        bool mismatch = false;
        InstallOptions options;
        options.control = control;
        options.build = expected.Files ? &build : nullptr;
        options.buildMismatch = &mismatch;
        final = InstallArchive(installFolder, archivePath, options);
        // The delta did not give the build (the installation was not quite its From version):
        // taken back, then the full package, once.
        if (final != WM_UPDATE_FINISHED && mismatch && delta && !(control && control->StopRequested())) {
            DeleteFileW(archivePath.c_str());
            final = WM_DOWNLOAD_FAILED;
            if (!DownloadArchive(url, archivePath, sink, expected)) {
                Post(window, final);
                return;
            }
            final = InstallArchive(installFolder, archivePath, options);
        }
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
