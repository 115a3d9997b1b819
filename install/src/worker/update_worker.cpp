#include "update_worker.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "archive_check.h"
#include "archive_url.h"
#include "arriving_archive.h"
#include "build_selection.h"
#include "chunk_update.h"
#include "disk_room.h"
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

// Fetches the signed build's file list from one URL under a bookkeeping name, checks it against
// the manifest and reads it (bytes: what it holds). The file goes again whatever the outcome.
UpdateResult FetchBuildListFrom(const std::wstring& from, const SignedFile& ref, const std::wstring& folder,
                                BuildList* out, std::string* listBytes) {
    const std::wstring path = folder + kFileListName;
    const std::optional<std::string> url = zk::Utf8FromWide(from), file = zk::Utf8FromWide(path);
    if (!url || !file) return UpdateResult::Failed(UpdateStep::kFileList, from);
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
    if (rc != ZK_OK) return UpdateResult::Net(UpdateStep::kFileList, rc, from);
    if (!bytes || !ParseBuildList(*bytes, out)) return UpdateResult::Failed(UpdateStep::kFileList, from);
    *listBytes = *bytes;
    return UpdateResult::Done();
}

// The list from the origin, else from each mirror in turn: its bytes are checked against the
// manifest wherever they come from.
UpdateResult FetchBuildList(const SignedFile& ref, const std::wstring& folder, const std::vector<std::wstring>& mirrors,
                            BuildList* out, std::string* listBytes) {
    if (!IsHttpsUrl(ref.Url) || ref.Size > kMaxBuildListBytes || ref.Sha256.empty())
        return UpdateResult::Failed(UpdateStep::kFileList, ref.Url);
    UpdateResult got = FetchBuildListFrom(ref.Url, ref, folder, out, listBytes);
    for (size_t i = 0; !got.ok() && got.kind != CodeKind::kHresult && i < mirrors.size(); ++i) {
        ReportFailure(got);
        *out = BuildList();
        got = FetchBuildListFrom(mirrors[i], ref, folder, out, listBytes);
    }
    return got;
}

// The listed sizes of the files.
std::vector<uint64_t> SizesOf(const std::vector<BuildFile>& files) {
    std::vector<uint64_t> sizes;
    for (const BuildFile& f : files) sizes.push_back(f.size);
    return sizes;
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

// Archives the manifest says are at least this large are installed while they download: below it
// the download takes a moment and the installation would mostly wait.
const uint64_t kArriveFrom = 4u << 20;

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
            UpdateResult listed = FetchBuildList(*expected_.Files, folder_,
                                                 MirrorUrls(expected_.Files->Url, url_, expected_.Mirrors), &build_,
                                                 &record_.List);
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
                                  [this] { return Begin(); }, Record(), &moveFailed,
                                  [this](uint64_t bytes) { return CheckDiskRoom(window_, folder_, bytes); })) {
        case ChunkUpdateResult::kInstalled:
            zk::RemoveEntry(folder_ + kDownloadRecordName);
            zk::RemoveEntry(archivePath_);
            DiscardPackageCopy(folder_);
            return UpdateResult::Done();
        case ChunkUpdateResult::kStopped: return UpdateResult::Failed(UpdateStep::kStopped);
        case ChunkUpdateResult::kMoveFailed: return moveFailed;
        case ChunkUpdateResult::kNoRoom: return moveFailed;  // the room check's failure, its box shown
        case ChunkUpdateResult::kNotDone: break;
        }
        // By ranges (the path's own condition): the needed files' parts, at most their sizes in
        // a non-solid package and never most of the package (then the whole archive serves,
        // with its own check), then the files.
        if (expected_.Size && *expected_.Size != 0 && !expected_.Sha256.empty()) {
            const uint64_t changed = OnVolume(SizesOf(selection_.needed));
            const uint64_t parts = std::min<uint64_t>(
                changed, OnVolume(static_cast<uint64_t>(kMostOfThePackage * static_cast<double>(*expected_.Size))));
            UpdateResult room = CheckDiskRoom(window_, folder_, AddBytes(changed, parts));
            if (!room.ok()) return room;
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

    // arriving: the archive still downloading; until its last byte the bar shows the download,
    // and the installation's progress is only kept (ShowInstallProgress).
    UpdateResult Install(bool* mismatch, const std::shared_ptr<ArrivingArchive>& arriving = nullptr) {
        // The bar starts again from 0 and follows the bytes the extraction writes.
        if (!arriving) progress_->Report(0, 1);
        InstallOptions options;
        options.progress = [this](uint64_t written, uint64_t total) {
            written_.store(written);
            installTotal_.store(total);
            if (!downloading_.load()) progress_->Report(written, total);
        };
        options.control = control_;
        options.build = expected_.Files ? &build_ : nullptr;
        options.buildMismatch = mismatch;
        options.measured = expected_.Files ? &selection_.measured : nullptr;
        options.record = Record();
        options.installed = expected_.Files ? Installed() : nullptr;
        // While the archive still arrives, what is yet to come of it needs room beside the files.
        options.room = [this, arriving](uint64_t bytes) {
            const uint64_t toCome = arriving ? arriving->Size() - std::min(arriving->Size(), arriving->Present()) : 0;
            return CheckDiskRoom(window_, folder_, bytes + toCome);
        };
        options.arriving = arriving;
        return InstallArchive(folder_, archivePath_, options);
    }

    // Once the last byte is in, the bar goes over to the installation: from 0 at once to where it
    // stands.
    void ShowInstallProgress() {
        downloading_.store(false);
        progress_->Report(0, 1);
        const uint64_t total = installTotal_.load();
        if (total) progress_->Report(written_.load(), total);
    }

    // Downloads the archive and installs it: while it arrives when the manifest gives its size,
    // else once it is whole.
    UpdateResult FetchAndInstall(const std::wstring& archiveUrl, const ExpectedArchive& which,
                                 const std::vector<std::wstring>& mirrors, bool* mismatch) {
        if (!which.Size || *which.Size < kArriveFrom) {
            UpdateResult got = DownloadArchive(archiveUrl, archivePath_, sink_, which, mirrors);
            if (!got.ok()) return got;
            // The player left during the download: the installation never begins.
            if (!Begin()) return UpdateResult::Failed(UpdateStep::kStopped);
            progress_ = std::make_unique<InstallProgress>(window_);
            return Install(mismatch);
        }
        // The installation begins with the download: a quit from here on takes it back.
        if (!Begin()) return UpdateResult::Failed(UpdateStep::kStopped);
        auto arriving = std::make_shared<ArrivingArchive>(archivePath_, *which.Size, [this] { return Stopped(); });
        UpdateResult got;
        progress_ = std::make_unique<InstallProgress>(window_);
        downloading_.store(true);
        std::thread download([&] {
            got = DownloadArchive(archiveUrl, archivePath_, sink_, which, mirrors, arriving.get());
            if (got.ok()) arriving->Missing({});  // every byte in place, checked
            arriving->End(got.ok());
            ShowInstallProgress();
        });
        // Whatever happens on this thread, the download ends before its state goes.
        const ArrivalJoiner joiner(download, *arriving);
        UpdateResult installed = Install(mismatch, arriving);
        // Bytes read before the download started again are void: once more from the archive as it
        // is then. Any other failure needs nothing more of the download.
        const bool again = !installed.ok() && arriving->Restarted() && !Stopped();
        if (!installed.ok() && !again) arriving->Abandon();
        download.join();
        if (installed.ok() || Stopped()) return installed.ok() ? installed : UpdateResult::Failed(UpdateStep::kStopped);
        if (again && got.ok()) {
            zk::DebugLine(L"install: the archive changed while it arrived: installed again once it is whole");
            *mismatch = false;
            progress_ = std::make_unique<InstallProgress>(window_);
            return Install(mismatch);
        }
        // A download that failed on its own is the cause; one stopped here, the installation.
        if (!got.ok() && got.step != UpdateStep::kStopped) return got;
        return installed;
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
        UpdateResult got = CheckDiskRoom(window_, folder_, WholeArchiveBytes(delta));
        if (!got.ok()) return got;
        bool mismatch = false;
        UpdateResult installed = FetchAndInstall(archiveUrl, delta ? deltaExpected : expected_,
                                                 MirrorUrls(archiveUrl, url_, expected_.Mirrors), &mismatch);
        // The delta did not give the build (the installation was not quite its From version):
        // taken back, then the full package, once.
        if (!installed.ok() && mismatch && delta && !Stopped()) {
            zk::RemoveEntry(archivePath_);
            got = CheckDiskRoom(window_, folder_, WholeArchiveBytes(nullptr));
            if (!got.ok()) return got;
            mismatch = false;
            installed = FetchAndInstall(url_, expected_, MirrorUrls(url_, url_, expected_.Mirrors), &mismatch);
        }
        // A partial copy of the package that an earlier try left is of no use any more.
        if (installed.ok() && expected_.Files) {
            DiscardPackageCopy(folder_);
            DiscardChunkStore(folder_);
        }
        return installed;
    }

    // What the whole archive (the delta, or the full package) writes: what is still to come of
    // it (a partial of an earlier run is either resumed or truncated first: either way the volume
    // loses only the rest), then its files: as the list has them, else the archive's size as the
    // estimate until its header is read (Install checks again then).
    uint64_t WholeArchiveBytes(const DeltaArchive* delta) const {
        const std::optional<uint64_t> size = delta ? std::optional<uint64_t>(delta->Archive.Size) : expected_.Size;
        uint64_t toCome = 0, files = 0;
        if (size) {
            WIN32_FILE_ATTRIBUTE_DATA held = {};
            uint64_t heldBytes = 0;
            if (GetFileAttributesExW(archivePath_.c_str(), GetFileExInfoStandard, &held) &&
                !(held.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                heldBytes = (static_cast<uint64_t>(held.nFileSizeHigh) << 32) | held.nFileSizeLow;
            const uint64_t whole = OnVolume(*size), had = OnVolume(heldBytes);
            toCome = whole > had ? whole - had : 0;
            files = whole;
        }
        if (expected_.Files) files = OnVolume(SizesOf(delta ? selection_.needed : build_.files));
        return AddBytes(toCome, files);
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
    std::unique_ptr<InstallProgress> progress_ = std::make_unique<InstallProgress>(window_);
    std::atomic<bool> downloading_{false};
    std::atomic<uint64_t> written_{0}, installTotal_{0};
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
