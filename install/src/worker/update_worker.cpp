#include "update_worker.h"

#include <memory>
#include <optional>
#include <thread>

#include "archive_check.h"
#include "archive_url.h"
#include "build_selection.h"
#include "chunk_update.h"
#include "download_archive.h"
#include "held_files.h"
#include "install_names.h"
#include "install_transaction.h"
#include "installed_build.h"
#include "package_copy.h"
#include "package_update.h"
#include "signed_build.h"
#include "update_messages.h"
#include "update_result.h"
#include "zk_net.h"
#include "zkbase/diagnostics.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"
#include "zkbase/last_error.h"
#include "zkbase/handles.h"
#include "zkbase/text.h"

namespace {

// Fetches the signed build's file list under a bookkeeping name, checks it against the manifest
// and reads it (bytes: what it holds). The file goes again whatever the outcome.
UpdateResult FetchBuildList(const SignedFile& ref, const std::wstring& folder, BuildList* out, std::string* listBytes) {
    if (!IsHttpsUrl(ref.Url) || ref.Size > kMaxBuildListBytes || ref.Sha256.empty())
        return UpdateResult::Failed(UpdateStep::kFileList, ref.Url);
    const std::wstring path = folder + kFileListName;
    const std::optional<std::string> url = zk::Utf8FromWide(ref.Url), file = zk::Utf8FromWide(path);
    if (!url || !file) return UpdateResult::Failed(UpdateStep::kFileList, ref.Url);
    // Created new: never written through whatever stood at the name.
    if (!zk::CreateOwnFile(path, GENERIC_WRITE, 0))
        return UpdateResult::Hresult(UpdateStep::kFileList, zk::LastErrorFailure(), path);
    zk_download_options opt{};
    opt.struct_size = sizeof opt;
    opt.max_size = ref.Size;
    zk_download_result res{};
    res.struct_size = sizeof res;
    const int32_t rc = zk_http_download_ex(url->c_str(), file->c_str(), &opt, &res);
    const bool fetched = rc == ZK_OK && (res.flags & ZK_DLR_COMPLETE) && ArchiveMatches(path, ref.Size, ref.Sha256);
    const std::optional<std::string> bytes = fetched ? zk::ReadSmallFile(path, ref.Size) : std::nullopt;
    zk::RemoveEntry(path);
    if (rc != ZK_OK) return UpdateResult::Net(UpdateStep::kFileList, rc, ref.Url);
    if (!bytes || !ParseBuildList(*bytes, out)) return UpdateResult::Failed(UpdateStep::kFileList, ref.Url);
    *listBytes = *bytes;
    return UpdateResult::Done();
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

// One update run; its result becomes the one final message.
class UpdateRun {
public:
    UpdateRun(const std::wstring& url, HWND window, const std::wstring& folder, UpdateControl* control,
              const ExpectedArchive& expected)
        : url_(url), window_(window), folder_(folder), control_(control), expected_(expected), sink_(window),
          archivePath_(folder + kArchiveName) {}

    UpdateResult Run() {
        const std::wstring name = ArchiveNameFromUrl(url_);
        // The archive must not take a name the installation keeps for its own bookkeeping. The
        // URL's name is only checked: the archive is kept under a name of the installation's
        // own, so neither the download nor the clean-up can ever take an installation file. An
        // archive an earlier run left is resumed when its record vouches for it, else deleted
        // (the download step decides).
        if (folder_.empty() || name.empty() || !IsHttpsUrl(url_) || IsBookkeepingName(name))
            return UpdateResult::Failed(UpdateStep::kArchiveUrl, url_);
        // The signed build, when the manifest names it: the installation must end as exactly that.
        if (expected_.Files) {
            UpdateResult listed = FetchBuildList(*expected_.Files, folder_, &build_, &record_.List);
            if (!listed.ok()) return listed;
            // What of the old build may go: only the files its signed record lists.
            if (!expected_.VouchingKey.empty())
                installed_ = LoadInstalledBuild(
                    folder_, BuildKeys{expected_.VouchingKey, expected_.VouchingBackupKey, expected_.RetiredKeys});
            record_.Manifest = expected_.SignedManifest;
            record_.Signature = expected_.ManifestSignature;
            if (std::optional<UpdateResult> done = OnlyWhatDiffers()) return *done;
        }
        return WholeArchive();
    }

    // Once the installation has begun, a failure is the installation's.
    bool Begun() const { return begun_; }

private:
    // A quit waits for the worker's final message from here on.
    bool Begin() {
        if (!begun_ && control_ && !control_->BeginInstall()) return false;
        begun_ = true;
        return true;
    }

    bool Stopped() const { return control_ && control_->StopRequested(); }

    // What the installation lacks of the build, read from the full package by ranges; nothing
    // when that cannot serve (then the whole archive, as without ranges).
    std::optional<UpdateResult> OnlyWhatDiffers() {
        const bool repair = expected_.Repair;
        // A repair reads every file to know.
        if (repair) PostMessageW(window_, WM_UPDATE_STATUS, kStatusChecking, 0);
        selection_ = SelectDifferences(folder_, build_, repair, [&](uint64_t done, uint64_t total) {
            if (repair) ProgressBridge(&sink_, done, total);
        });
        if (repair) {
            PostMessageW(window_, WM_UPDATE_STATUS, selection_.needed.empty() ? kStatusIntact : kStatusRepairing,
                         static_cast<LPARAM>(selection_.needed.size()));
            // Intact: the installation is the listed build, so its record may say so (an
            // installation from before the record, or one whose record was damaged).
            if (selection_.needed.empty()) {
                if (Record() && !ReplaceSignedBuildRecord(folder_, *Record()))
                    zk::DebugLine(L"install: the record of the signed build could not be written");
                return UpdateResult::Done();
            }
        }
        if (std::optional<UpdateResult> held = HeldNeededFile()) return held;
        UpdateResult moveFailed;
        // Only the chunks the installation lacks, when the publication has them; else (or when
        // they cannot give the build) the needed files' blocks of the full package.
        switch (InstallFromChunks(folder_, expected_.Files->Url, build_, Installed(), selection_, sink_, control_,
                                  [this] { return Begin(); }, Record(), &moveFailed)) {
        case ChunkUpdateResult::kInstalled:
            zk::RemoveEntry(folder_ + kDownloadRecordName);
            zk::RemoveEntry(archivePath_);
            DiscardPackageCopy(folder_);
            return UpdateResult::Done();
        case ChunkUpdateResult::kStopped: return UpdateResult::Failed(UpdateStep::kStopped);
        case ChunkUpdateResult::kMoveFailed: return moveFailed;
        case ChunkUpdateResult::kNotDone: break;
        }
        switch (InstallFromPackage(folder_, url_, expected_, build_, Installed(), selection_, sink_, control_,
                                   [this] { return Begin(); }, Record(), &moveFailed)) {
        case PackageUpdateResult::kInstalled:
            // The whole package's download of an earlier run is of no use any more, nor are chunks.
            zk::RemoveEntry(folder_ + kDownloadRecordName);
            zk::RemoveEntry(archivePath_);
            DiscardChunkStore(folder_);
            return UpdateResult::Done();
        case PackageUpdateResult::kStopped: return UpdateResult::Failed(UpdateStep::kStopped);
        case PackageUpdateResult::kMoveFailed: return moveFailed;
        case PackageUpdateResult::kNotDone: break;
        }
        return std::nullopt;
    }

    // A file the installation must replace that another program holds open is named before
    // anything is fetched: the move would fail, whatever the package. The window asks the player
    // to close that program; each OK looks again, anything else gives up as before.
    std::optional<UpdateResult> HeldNeededFile() {
        for (const BuildFile& f : selection_.needed) {
            const std::wstring path = folder_ + f.path;
            for (std::optional<std::wstring> holder = HolderOf(path); holder; holder = HolderOf(path)) {
                zk::DebugLine(L"install: " + path + L" is held by " + *holder + L": close it and retry");
                const HeldFile held{f.path.c_str(), holder->c_str()};
                const LRESULT answer = SendMessageW(window_, WM_FILE_HELD, 0, reinterpret_cast<LPARAM>(&held));
                if (Stopped()) return UpdateResult::Failed(UpdateStep::kStopped);
                if (answer != IDOK)
                    return UpdateResult::Hresult(UpdateStep::kMove, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), path);
            }
        }
        return std::nullopt;
    }

    const BuildList* Installed() const { return installed_ ? &*installed_ : nullptr; }

    UpdateResult Install(bool* mismatch) {
        // The bar starts again from 0 and follows the bytes the extraction writes.
        InstallProgress progress(window_);
        progress.Report(0, 1);
        InstallOptions options;
        options.progress = [&progress](uint64_t written, uint64_t total) { progress.Report(written, total); };
        options.control = control_;
        options.build = expected_.Files ? &build_ : nullptr;
        options.buildMismatch = mismatch;
        options.measured = expected_.Files ? &selection_.measured : nullptr;
        options.record = Record();
        options.installed = expected_.Files ? Installed() : nullptr;
        return InstallArchive(folder_, archivePath_, options);
    }

    // The record the installation keeps of the signed build: only under a signature.
    const SignedBuildRecord* Record() const {
        return expected_.Files && !record_.Manifest.empty() && !record_.Signature.empty() ? &record_ : nullptr;
    }

    // The whole archive: a delta over exactly the installed version, else the full package.
    UpdateResult WholeArchive() {
        const DeltaArchive* delta = expected_.Files && !expected_.Repair ? DeltaFor(expected_) : nullptr;
        ExpectedArchive deltaExpected;
        if (delta) {
            deltaExpected.Size = delta->Archive.Size;
            deltaExpected.Sha256 = delta->Archive.Sha256;
        }
        const std::wstring& archiveUrl = delta ? delta->Archive.Url : url_;
        UpdateResult got = DownloadArchive(archiveUrl, archivePath_, sink_, delta ? deltaExpected : expected_,
                                           MirrorUrls(archiveUrl, url_, expected_.Mirrors));
        if (!got.ok()) return got;
        // The player left during the download: the installation never begins.
        if (!Begin()) return UpdateResult::Failed(UpdateStep::kStopped);
        bool mismatch = false;
        UpdateResult installed = Install(&mismatch);
        // The delta did not give the build (the installation was not quite its From version):
        // taken back, then the full package, once.
        if (!installed.ok() && mismatch && delta && !Stopped()) {
            zk::RemoveEntry(archivePath_);
            got = DownloadArchive(url_, archivePath_, sink_, expected_, MirrorUrls(url_, url_, expected_.Mirrors));
            if (!got.ok()) return got;
            mismatch = false;
            installed = Install(&mismatch);
        }
        // A partial copy of the package that an earlier try left is of no use any more.
        if (installed.ok() && expected_.Files) {
            DiscardPackageCopy(folder_);
            DiscardChunkStore(folder_);
        }
        return installed;
    }

    const std::wstring& url_;
    HWND window_;
    const std::wstring& folder_;
    UpdateControl* control_;
    const ExpectedArchive& expected_;
    BindCallback sink_;
    const std::wstring archivePath_;
    BuildList build_;
    SignedBuildRecord record_;
    std::optional<BuildList> installed_;  // the installed build's list, as its signed record gives it
    BuildSelection selection_;
    bool begun_ = false;
};

}  // namespace

void RunUpdate(const std::wstring& url, HWND window, const std::wstring& installFolder, UpdateControl* control,
               const ExpectedArchive& expected) {
    UpdateResult result;
    std::unique_ptr<UpdateRun> run;
    try {
        run = std::make_unique<UpdateRun>(url, window, installFolder, control, expected);
        result = run->Run();
    } catch (...) {
        // Out of memory: still exactly one final message, the one of the phase it was in.
        result = UpdateResult::Failed(run && run->Begun() ? UpdateStep::kExtract : UpdateStep::kRequest);
    }
    ReportFailure(result);
    PostMessageW(window, FinalMessage(result), 0, 0);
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
