#include "install_transaction.h"

#include <memory>

#include "arriving_extract.h"
#include "disk_names.h"
#include "disk_room.h"
#include "install_guard.h"
#include "install_names.h"
#include "listed_build_check.h"
#include "move_aside.h"
#include "old_build.h"
#include "seven_zip_archive.h"
#include "test_hooks.h"
#include "transaction_commit.h"
#include "transaction_moves.h"
#include "transaction_plan.h"
#include "update_journal.h"
#include "update_recovery.h"
#include "write_digest.h"
#include "written_files.h"
#include "zkbase/diagnostics.h"

namespace {

// One installation, its steps in their order: the plan (recorded before anything is touched),
// the moves, the extraction under the guard, the flush and the check before the commit, the
// commit. Any failure before the commit takes the installation back.
class Transaction {
public:
    Transaction(std::wstring folder, std::wstring archivePath, const InstallOptions& options)
        : folder_(std::move(folder)), archivePath_(std::move(archivePath)), options_(options) {
        if (options_.build) hasher_ = std::make_unique<DigestHasher>();
        if (!folder_.empty() && folder_.back() != L'\\' && folder_.back() != L'/') folder_ += L'\\';
        oldBuild_ = std::make_unique<OldBuild>(folder_, options_.build, options_.installed);
        size_t sep = archivePath_.find_last_of(L"\\/");
        archiveName_ = sep == std::wstring::npos ? archivePath_ : archivePath_.substr(sep + 1);
    }

    UpdateResult Run() {
        const UpdateResult outOfMemory = UpdateResult::Hresult(UpdateStep::kExtract, E_OUTOFMEMORY);
        try {
            return Install();
        } catch (...) {
            // Out of memory or any other failure: the same way back as every failure. Once the
            // commit is on disk the new version is whole: the next start finishes the clean-up.
            if (journal_.Content().phase == JournalPhase::kCommitted) return UpdateResult::Done();
            if (InstallAbandoned()) return outOfMemory;
            try {
                return Fail(outOfMemory);
            } catch (...) {
                return outOfMemory;  // the journal stays; the next start takes it back
            }
        }
    }

private:
    bool Stopping() const { return options_.control && options_.control->StopRequested(); }

    UpdateResult Install() {
        // What an earlier run left unfinished comes first; if it cannot be taken back, this
        // installation must not begin.
        if (!RecoverInterruptedUpdate(folder_)) return UpdateResult::Failed(UpdateStep::kRecovery, folder_ + kJournalName);
        ResetInstallSteps();

        SevenZipExtractor extractor;
        extractor.SetArchivePath(archivePath_);
        if (options_.source) extractor.SetArchiveSource(options_.source);
        if (options_.arriving) extractor.SetArchiveSource(options_.arriving);
        ChosenItems items;
        const bool fromSource = options_.files && options_.only && options_.build;
        UpdateResult listed = fromSource ? ChooseNamedItems(*options_.only, folder_, archiveName_, &items)
                                         : ChooseItems(extractor, folder_, archivePath_, archiveName_, options_.only, &items);
        if (!listed.ok()) return listed;
        // Files written from chunks have had their room checked before their chunks were fetched.
        if (options_.room && !fromSource) {
            const UpdateResult room = options_.room(ItemBytes(extractor, options_.only ? &items.indices : nullptr));
            if (!room.ok()) return room;
        }
        if (Stopping()) return UpdateResult::Failed(UpdateStep::kStopped);
        planned_ = PlanMoves(folder_, items, options_.build, *oldBuild_);
        UpdateResult links = RefuseLinksInTheWay(folder_, planned_.moves);
        if (!links.ok()) return links;
        UpdateResult recorded = RecordPlan(journal_, folder_, archiveName_, *planned_.plan, planned_, *oldBuild_);
        if (!recorded.ok()) return recorded;

        UpdateResult moved = MoveAll(folder_, *planned_.plan, journal_, planned_.moves, options_.control, *oldBuild_);
        if (!moved.ok()) return Fail(moved);
        FlushMovedFolders(folder_, journal_.Content());
        journal_.Phase(JournalPhase::kExtracting);
        if (!journal_.Flush())
            return Fail(UpdateResult::Hresult(UpdateStep::kJournal, journal_.Error(), folder_ + kJournalName));

        guard_ = std::make_unique<InstallGuard>(folder_, *planned_.plan, journal_, options_.control, items.staged,
                                                hasher_.get(), *oldBuild_, options_.progress);
        std::wstring failedItem;
        const HRESULT extracted =
            fromSource ? WriteFilesFromSource(folder_, *guard_, *options_.files, *options_.only, *options_.build, &failedItem)
            : options_.arriving
                ? ExtractAsArriving(extractor, folder_, *guard_, options_.only ? &items.indices : nullptr, *options_.arriving)
            : options_.only ? extractor.ExtractItems(folder_, guard_.get(), items.indices)
                            : extractor.ExtractAll(folder_, guard_.get());
        if (extracted != S_OK)
            return Fail(UpdateResult::Hresult(UpdateStep::kExtract, extracted, fromSource ? failedItem : guard_->LastItem()));
        std::wstring unflushed;
        if (!guard_->FlushWritten(&unflushed)) return Fail(UpdateResult::Failed(UpdateStep::kFlush, unflushed));
        FlushWrittenFolders(folder_, *planned_.plan, journal_.Content());
        // The files went to disk while the download checked the archive; nothing commits before
        // it is whole and checked.
        if (options_.arriving && !options_.arriving->Whole())
            return Fail(UpdateResult::Hresult(UpdateStep::kExtract, options_.arriving->Stopped() ? E_ABORT : E_FAIL,
                                              archivePath_));
        if (options_.build) {
            std::wstring notListed;
            const ExtractedFiles files{guard_->WrittenKeys(), guard_->Digests(), items.staged};
            if (!IsTheListedBuild(folder_, *options_.build, planned_.oldIndex, options_.measured, files, &notListed)) {
                if (options_.buildMismatch) *options_.buildMismatch = true;
                return Fail(UpdateResult::Failed(UpdateStep::kBuild, notListed));
            }
            if (options_.record) {
                const UpdateResult kept = KeepRecord(folder_, journal_, *options_.record);
                if (!kept.ok()) return Fail(kept);
            }
        }
        const UpdateResult committed = Commit(folder_, journal_, items.staged, options_.build, options_.control);
        return committed.ok() ? committed : Fail(committed);
    }

    // What the chosen items write on the volume, by the sizes the archive's header gives.
    static uint64_t ItemBytes(SevenZipExtractor& extractor, const std::vector<uint32_t>* indices) {
        const std::vector<uint64_t> sizes = extractor.ListItemSizes();
        if (!indices) return OnVolume(sizes);
        std::vector<uint64_t> chosen;
        for (uint32_t i : *indices)
            if (i < sizes.size()) chosen.push_back(sizes[i]);
        return OnVolume(chosen);
    }

    // Takes the installation back; the result is why it had to.
    UpdateResult Fail(UpdateResult why) {
        if (InstallAbandoned()) return why;  // test builds: as if the process had ended
        if (RestoreInstallation(folder_, journal_.Content())) journal_.Remove();
        return why;
    }

    std::wstring folder_;
    std::wstring archivePath_;
    std::wstring archiveName_;
    const InstallOptions& options_;
    std::unique_ptr<DigestHasher> hasher_;  // outlives the digests
    Journal journal_;
    std::unique_ptr<OldBuild> oldBuild_;  // what of the old build may go
    PlannedMoves planned_;
    std::unique_ptr<InstallGuard> guard_;  // holds the plan and the journal: goes first
};

}  // namespace

UpdateResult InstallArchive(const std::wstring& folder, const std::wstring& archivePath, const InstallOptions& options) {
    Transaction t(folder, archivePath, options);
    return t.Run();
}

UpdateResult InstallArchive(const std::wstring& folder, const std::wstring& archivePath, UpdateControl* control) {
    InstallOptions options;
    options.control = control;
    return InstallArchive(folder, archivePath, options);
}

bool IsBookkeepingName(const std::wstring& name) {
    std::wstring key = PathKey(name);
    for (const auto& reserved : BookkeepingNames())
        if (key == PathKey(reserved)) return true;
    return false;
}
