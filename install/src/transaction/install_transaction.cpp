#include "install_transaction.h"

#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "build_index.h"
#include "disk_names.h"
#include "extract_guard.h"
#include "flush_queue.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "install_plan.h"
#include "installed_list.h"
#include "item_path.h"
#include "move_aside.h"
#include "old_build.h"
#include "package_copy.h"
#include "seven_zip_archive.h"
#include "test_hooks.h"
#include "update_journal.h"
#include "update_messages.h"
#include "update_recovery.h"
#include "zkbase/archive_item.h"
#include "zkbase/diagnostics.h"
#include "zkbase/entries.h"
#include "zkbase/last_error.h"
#include "write_digest.h"

namespace {

// An archive item "temp" (or below it) must not be written over by the leftover list.
bool HoldsLeftoverName(const std::vector<std::wstring>& targets) {
    const std::wstring temp = PathKey(kLeftoverListName);
    for (const auto& t : targets)
        if (IsSameOrBelow(PathKey(t), temp)) return true;
    return false;
}

// The "_" names the old version's removal takes: every move's, the player's entries excepted.
std::vector<std::wstring> AsideNames(const JournalContent& c) {
    std::unordered_set<std::wstring> saved;
    for (const auto& s : c.saved) saved.insert(PathKey(s));
    std::vector<std::wstring> out;
    for (const auto& m : c.moves)
        if (!saved.count(PathKey(m.aside))) out.push_back(m.aside);
    return out;
}

// A journal names only plain relative paths inside the folder; anything else was not written by
// us. A path through a junction or symbolic link could lead anywhere: the launcher runs elevated.
bool IsPlausible(const std::wstring& folder, const JournalContent& c) {
    if (!c.archive.empty() && (!IsConfinedItemPath(c.archive) || c.archive.find_first_of(L"\\/") != std::wstring::npos))
        return false;
    auto confined = [&folder](const std::wstring& p) {
        return IsConfinedItemPath(p) && !CrossesReparsePoint(folder, p);
    };
    for (const auto* list : {&c.targets, &c.folders, &c.kept, &c.saved})
        for (const auto& p : *list)
            if (!confined(p)) return false;
    for (const auto& m : c.moves)
        if (!confined(m.name) || !confined(m.aside)) return false;
    return true;
}

// The archive is only ever removed under a name the download gives it (the whole archive, or
// the full package's partial copy with its record): a journal's own archive record chooses
// nothing else.
void DeleteOwnArchive(const std::wstring& folder, const JournalContent& c) {
    if (c.archive.empty()) return;
    const std::wstring key = PathKey(c.archive);
    if (key == PathKey(kArchiveName)) DeleteEntryFile(folder + kArchiveName);
    if (key == PathKey(kPackageCopyName)) DiscardPackageCopy(folder);
}

// The version file's rename reaches the disk before the commit is recorded. A committed journal
// whose rename was lost (a power cut on a volume that did not keep it) finds the staged file
// still there and puts it in place.
bool PlaceVersionFile(const std::wstring& folder, DWORD flags) {
    if (!RenameEntry(folder + kStagedVersionName, folder + kVersionFileName, flags | MOVEFILE_WRITE_THROUGH))
        return false;
    if (!OrdersMetadata(folder)) FlushFolder(folder);
    return true;
}

// The old version's removal once the commit is on disk, by the run that installed it: every
// recorded "_" name is a leftover unless it is removed (a folder that stayed never had its "_"
// name, and the list says so), then the archive and the journal go.
void RemoveOldVersion(const std::wstring& folder, Journal& journal) {
    LeftoverRules rules;
    rules.writeList = !HoldsLeftoverName(journal.Content().targets);
    RemoveSuperseded(folder, AsideNames(journal.Content()), rules);
    DeleteOwnArchive(folder, journal.Content());
    journal.Remove();
}

class Transaction final : public ExtractGuard {
public:
    Transaction(std::wstring folder, std::wstring archivePath, const InstallOptions& options)
        : folder_(std::move(folder)),
          archivePath_(std::move(archivePath)),
          control_(options.control),
          build_(options.build),
          mismatch_(options.buildMismatch),
          source_(options.source),
          only_(options.only),
          measured_(options.measured),
          installed_(options.installed),
          listBytes_(options.buildListBytes) {
        if (build_) hasher_ = std::make_unique<DigestHasher>();
        if (!folder_.empty() && folder_.back() != L'\\' && folder_.back() != L'/') folder_ += L'\\';
        old_ = std::make_unique<OldBuild>(folder_, build_, installed_);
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

    // ExtractGuard
    bool StopRequested() override { return Stopping(); }

    std::wstring Place(const std::wstring& itemPath) override {
        std::wstring rel = NormalizeRelative(itemPath);
        lastItem_ = rel;
        if (staged_ && PathKey(rel) == versionKey_) return kStagedVersionName;
        return plan_->IsTarget(rel) ? rel : std::wstring();
    }

    uint64_t SizeLimit(const std::wstring& relative) override { return old_->ListedSize(ListKey(relative)); }

    HRESULT MakeRoom(const std::wstring& relative) override {
        std::wstring path = folder_ + relative;
        if (written_.count(PathKey(relative))) {
            // Written earlier in this run (the archive names it twice): nothing old is lost.
            return zk::ResultOf(DeleteEntryFile(path));
        }
        // Something the plan did not expect (a folder whose move failed, say): moved aside too.
        JournalMove move = plan_->MoveFor(relative);
        old_->Journal(journal_, move);
        if (!journal_.Flush()) return E_FAIL;
        if (MoveAside(folder_, move) == MoveResult::kMoved) return S_OK;
        return zk::LastErrorFailure();
    }

    void Written(const std::wstring& path) override {
        written_.insert(PathKey(path.substr(folder_.size())));
        current_ = path;
    }

    std::shared_ptr<WriteDigest> NewDigest() override {
        return build_ ? std::make_shared<WriteDigest>(hasher_.get()) : nullptr;
    }

    // The old version goes only once the new one would survive a power cut: every finished file
    // is flushed to disk before the commit.
    void ItemDone(std::shared_ptr<WriteDigest> digest) override {
        if (!current_.empty()) {
            flush_.Add(current_);
            if (digest) digests_[ListKey(current_.substr(folder_.size()))] = std::move(digest);
        }
        current_.clear();
        InstallStep("extract");
    }

private:
    bool Stopping() const { return control_ && control_->StopRequested(); }

    // Paths the system cannot hold without long-path support: a file up to MAX_PATH - 1
    // characters, a folder up to MAX_PATH - 13 (room for an 8.3 name).
    bool FitsTheFolder(const std::wstring& name) const {
        if (folder_.size() + name.size() >= MAX_PATH) return false;
        for (const auto& p : ParentPaths(name))
            if (folder_.size() + p.size() >= MAX_PATH - 12) return false;
        return true;
    }

    UpdateResult Install() {
        // What an earlier run left unfinished comes first; if it cannot be taken back, this
        // installation must not begin.
        if (!RecoverInterruptedUpdate(folder_)) return UpdateResult::Failed(UpdateStep::kRecovery, folder_ + kJournalName);
        ResetInstallSteps();

        SevenZipExtractor extractor;
        extractor.SetArchivePath(archivePath_);
        if (source_) extractor.SetArchiveSource(source_);
        std::vector<std::wstring> items;
        std::vector<uint32_t> chosen;
        UpdateResult listed = ChooseItems(extractor, &items, &chosen);
        if (!listed.ok()) return listed;
        if (Stopping()) return UpdateResult::Failed(UpdateStep::kStopped);
        const std::vector<JournalMove> moves = PlanMoves(items);
        // A link in the way is moved as the link; where the system would move what it points to
        // instead (Wine), nothing is touched.
        for (const auto& m : moves) {
            const std::wstring p = folder_ + m.name;
            if (zk::EntryAt(p) == zk::EntryKind::kLink && !zk::ActsOnItself(p)) {
                zk::DebugLine(L"install: " + p + L" is a link that cannot be moved as a link here: nothing is touched");
                return UpdateResult::Hresult(UpdateStep::kMove, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), p);
            }
        }
        ordered_ = OrdersMetadata(folder_);
        if (!ordered_) zk::DebugLine(L"install: the volume does not order renames; folders are flushed after each step");

        const std::wstring journalPath = folder_ + kJournalName;
        if (!journal_.Create(journalPath)) return UpdateResult::Hresult(UpdateStep::kJournal, journal_.Error(), journalPath);
        journal_.Archive(archiveName_);
        for (const auto& t : plan_->Targets()) journal_.Target(t);
        for (const auto& f : plan_->CreatedFolders()) journal_.Folder(f);
        for (const auto& m : moves) {
            if (itemMoves_.count(PathKey(m.name)))
                old_->Journal(journal_, m);
            else
                journal_.Move(m);
        }
        journal_.Phase(JournalPhase::kMoving);
        auto journalFailed = [&] { return UpdateResult::Hresult(UpdateStep::kJournal, journal_.Error(), journalPath); };
        if (!journal_.Flush()) {
            const UpdateResult why = journalFailed();
            journal_.Remove();
            return why;
        }

        UpdateResult moved = MoveAll(moves);
        if (!moved.ok()) return Fail(moved);
        if (!ordered_) FlushMovedFolders();
        journal_.Phase(JournalPhase::kExtracting);
        if (!journal_.Flush()) return Fail(journalFailed());
        const HRESULT extracted = only_ ? extractor.ExtractItems(folder_, this, chosen) : extractor.ExtractAll(folder_, this);
        if (extracted != S_OK) return Fail(UpdateResult::Hresult(UpdateStep::kExtract, extracted, lastItem_));
        std::wstring unflushed;
        if (!flush_.FlushAll(folder_, &unflushed)) return Fail(UpdateResult::Failed(UpdateStep::kFlush, unflushed));
        if (build_ && !IsTheListedBuild()) {
            if (mismatch_) *mismatch_ = true;
            return Fail(UpdateResult::Failed(UpdateStep::kBuild, notListed_));
        }
        if (staged_ && PathExists(folder_ + kStagedVersionName)) {
            if (!PlaceVersionFile(folder_, 0))
                return Fail(UpdateResult::Hresult(UpdateStep::kVersion, zk::LastErrorFailure(), folder_ + kVersionFileName));
            InstallStep("version");
        }
        if (Stopping()) return Fail(UpdateResult::Failed(UpdateStep::kStopped));
        journal_.Phase(JournalPhase::kCommitted);
        if (!journal_.Flush()) return Fail(journalFailed());

        // The new version is complete: from here on only clean-up remains.
        WriteIndex();
        // Whoever starts the client removes the old version after that start (FinishInstallation);
        // a run that ends first leaves it to the next start.
        if (control_ && control_->RemovalLeft()) return UpdateResult::Done();
        RemoveOldVersion(folder_, journal_);
        return UpdateResult::Done();
    }

    // The items this installation writes (the files asked for, when so asked: the other items
    // are neither planned nor read) as relative paths, the version file's staged name last, and
    // their archive indices. Nothing in the installation is touched unless every item stays
    // inside it and none takes a name the installation keeps for itself.
    UpdateResult ChooseItems(SevenZipExtractor& extractor, std::vector<std::wstring>* items,
                             std::vector<uint32_t>* chosen) {
        std::vector<std::wstring> names = extractor.ListItemNames();
        if (!extractor.MetadataRead()) return UpdateResult::Failed(UpdateStep::kArchive, archivePath_);
        if (only_) {
            std::unordered_set<std::wstring> wanted;
            for (const auto& p : *only_) wanted.insert(PathKey(p));
            std::vector<std::wstring> kept;
            for (uint32_t i = 0; i < names.size(); ++i) {
                if (!wanted.count(PathKey(NormalizeRelative(zk::ArchiveItemName(names[i]))))) continue;
                chosen->push_back(i);
                kept.push_back(names[i]);
            }
            names = std::move(kept);
        }
        versionKey_ = PathKey(kVersionFileName);
        reserved_ = BookkeepingNames();
        reserved_.push_back(archiveName_);
        std::vector<std::wstring> reservedKeys;
        for (const auto& r : reserved_) reservedKeys.push_back(PathKey(r));
        for (const auto& n : names) {
            std::wstring name = NormalizeRelative(zk::ArchiveItemName(n));
            if (!IsConfinedItemPath(name) || !FitsTheFolder(name) || CrossesReparsePoint(folder_, name))
                return UpdateResult::Failed(UpdateStep::kItemPath, n);
            std::wstring key = PathKey(name);
            for (const auto& r : reservedKeys)
                if (IsSameOrBelow(key, r)) return UpdateResult::Failed(UpdateStep::kItemPath, n);
            items->push_back(name);
        }
        // The version file is written under another name and put in place last, so a run that
        // stops early never claims the new version (unless the archive holds it as a folder).
        for (const auto& item : *items) {
            std::wstring key = PathKey(item);
            if (key == versionKey_) staged_ = true;
            if (key.size() > versionKey_.size() && IsSameOrBelow(key, versionKey_)) {
                staged_ = false;
                break;
            }
        }
        if (staged_) items->push_back(kStagedVersionName);
        return UpdateResult::Done();
    }

    // What is moved aside: what the items replace, the files of the old build the list drops,
    // and the old index. The old index goes with the old build: a rollback gives it back, the
    // commit removes it, and only then is the new one written, so that no index ever vouches for
    // files of a build it does not describe (a run ended between the commit and the new index
    // leaves none: the next update hashes instead).
    std::vector<JournalMove> PlanMoves(const std::vector<std::wstring>& items) {
        plan_ = std::make_unique<InstallPlan>(folder_, items, reserved_);
        std::vector<JournalMove> moves = plan_->Moves();
        for (const auto& m : moves) itemMoves_.insert(PathKey(m.name));
        if (build_) {
            ReadBuildIndex(folder_ + kIndexName, &oldIndex_);
            for (const auto& name : old_->Dropped(items, oldIndex_)) moves.push_back(plan_->MoveFor(name));
        }
        // The old build's index and list go with it.
        for (const wchar_t* own : {kIndexName, kInstalledListName})
            if (PathExists(folder_ + own)) moves.push_back(plan_->MoveFor(own));
        return moves;
    }

    // Moves each item aside. A folder that cannot be renamed stays; what below it the archive
    // replaces is then planned, journaled and moved on its own.
    UpdateResult MoveAll(std::vector<JournalMove> queue) {
        for (size_t i = 0; i < queue.size(); ++i) {
            if (Stopping()) return UpdateResult::Failed(UpdateStep::kStopped);
            HRESULT why = E_FAIL;
            switch (MoveAside(folder_, queue[i], &why)) {
            case MoveResult::kMoved: break;
            case MoveResult::kFailed: return UpdateResult::Hresult(UpdateStep::kMove, why, folder_ + queue[i].name);
            case MoveResult::kStayed: {
                InstallPlan::Amendment a = plan_->Stayed(queue[i].name);
                if (a.moves.empty() && a.kept.empty()) break;
                for (const auto& k : a.kept) journal_.Kept(k);
                for (const auto& m : a.moves) old_->Journal(journal_, m);
                if (!journal_.Flush())
                    return UpdateResult::Hresult(UpdateStep::kJournal, journal_.Error(), folder_ + kJournalName);
                queue.insert(queue.end(), a.moves.begin(), a.moves.end());
                break;
            }
            }
        }
        return UpdateResult::Done();
    }

    // On a volume that does not order its metadata, the moves reach the disk before the
    // extraction that relies on them is recorded.
    void FlushMovedFolders() {
        std::unordered_set<std::wstring> done;
        for (const auto& m : journal_.Content().moves) {
            const std::wstring parent = ParentFolder(folder_ + m.name);
            if (done.insert(PathKey(parent)).second) FlushFolder(parent);
        }
    }

    // The key a written or listed path is checked under: the staged version file is the version
    // file of the build.
    std::wstring ListKey(const std::wstring& relative) const {
        const std::wstring key = PathKey(relative);
        return key == PathKey(kStagedVersionName) ? PathKey(kVersionFileName) : key;
    }

    // Every listed file is in the installation with its listed size and SHA-256, and the archive
    // wrote nothing the list does not have. Written files were hashed as they were written;
    // files left in place are vouched for by the index (same size and last-write time) or hashed.
    bool IsTheListedBuild() {
        std::unordered_map<std::wstring, const IndexEntry*> index;
        for (const IndexEntry& e : oldIndex_) index[PathKey(e.path)] = &e;
        if (measured_)
            for (const IndexEntry& e : *measured_) index[PathKey(e.path)] = &e;
        std::unordered_set<std::wstring> listed, written;
        for (const auto& w : written_) written.insert(ListKey(w));
        for (const BuildFile& f : build_->files) {
            const std::wstring key = PathKey(f.path);
            listed.insert(key);
            const bool staged = key == PathKey(kVersionFileName) && staged_;
            const std::wstring path = folder_ + (staged ? std::wstring(kStagedVersionName) : f.path);
            std::string sha;
            uint64_t size = 0;
            auto d = digests_.find(key);
            if (d != digests_.end()) sha = d->second->Finish(&size);
            if (sha.empty()) {  // not written, or its digest is not known
                IndexEntry now{f.path, 0, 0, ""};
                if (!ReadFileIdentity(path, &now) || now.size != f.size)
                    return Mismatch(f.path, "missing or of another size");
                size = now.size;
                auto i = index.find(key);
                if (!written.count(key) && i != index.end() && SameFile(*i->second, now))
                    sha = i->second->sha256;
                else
                    sha = Sha256OfFile(path, &size);
            }
            if (size != f.size || sha != f.sha256) return Mismatch(f.path, "differs from the list");
        }
        for (const auto& w : written)
            if (!listed.count(w)) return Mismatch(w, "is not in the list");
        return true;
    }

    bool Mismatch(const std::wstring& path, const char* why) {
        zk::DebugLine(L"install: not the signed build: " + path + L" " + std::wstring(why, why + strlen(why)));
        notListed_ = path;
        return false;
    }

    // After the commit: the index of the build now installed (the old one went with the old
    // build). Without a list the installed files are no known build: no index.
    void WriteIndex() {
        if (!build_) return;
        std::vector<IndexEntry> entries;
        for (const BuildFile& f : build_->files) {
            IndexEntry e{f.path, 0, 0, f.sha256};
            if (ReadFileIdentity(folder_ + f.path, &e)) entries.push_back(std::move(e));
        }
        if (!WriteBuildIndex(folder_ + kIndexName, entries)) zk::DebugLine(L"install: the index could not be written");
        if (listBytes_ && !StoreInstalledList(folder_, *listBytes_))
            zk::DebugLine(L"install: the installed build's list could not be kept");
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
    UpdateControl* control_;
    const BuildList* build_;
    bool* mismatch_;
    std::shared_ptr<ArchiveSource> source_;
    const std::vector<std::wstring>* only_;
    const std::vector<IndexEntry>* measured_;
    const BuildList* installed_;
    const std::string* listBytes_;
    std::unique_ptr<OldBuild> old_;                // what of the old build may go
    std::unordered_set<std::wstring> itemMoves_;  // moves of entries in an item's way
    std::vector<IndexEntry> oldIndex_;
    std::unique_ptr<DigestHasher> hasher_;  // outlives the digests
    std::unordered_map<std::wstring, std::shared_ptr<WriteDigest>> digests_;  // of the files written, by list key
    Journal journal_;
    std::unique_ptr<InstallPlan> plan_;
    bool staged_ = false;
    bool ordered_ = true;
    std::wstring versionKey_;
    std::vector<std::wstring> reserved_;  // names no item may take
    std::unordered_set<std::wstring> written_;
    std::wstring current_;  // the file being written
    std::wstring lastItem_;  // the item placed last (where an extraction that failed stood)
    std::wstring notListed_;  // what made the result another build than the list
    FlushQueue flush_;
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

namespace {

// What a start answers when the folder's journal does not open: true when there is none, false
// when another launcher holds it; nothing when it is open.
std::optional<bool> OpenJournal(const std::wstring& folder, Journal& journal) {
    switch (journal.Open(folder + kJournalName)) {
    case Journal::OpenResult::kNone: return true;
    case Journal::OpenResult::kBusy: return false;
    case Journal::OpenResult::kOpened: break;
    }
    return std::nullopt;
}

}  // namespace

bool FinishInstallation(const std::wstring& folder) {
    try {
        if (folder.empty()) return false;
        Journal journal;
        if (const std::optional<bool> unopened = OpenJournal(folder, journal)) return *unopened;
        const JournalContent& c = journal.Content();
        // Only a committed installation is finished here; anything else is the next start's.
        if (!c.known || c.phase != JournalPhase::kCommitted || !IsPlausible(folder, c) ||
            PathExists(folder + kStagedVersionName))
            return false;
        InstallStep("finish");
        RemoveOldVersion(folder, journal);
        return true;
    } catch (...) {
        return false;  // the journal stays: the next start finishes it
    }
}

bool RecoverInterruptedUpdate(const std::wstring& folder) {
    try {
        if (folder.empty()) return false;
        ResetInstallSteps();
        Journal journal;
        if (const std::optional<bool> unopened = OpenJournal(folder, journal)) return *unopened;
        const JournalContent& c = journal.Content();
        // A journal this program cannot read, or did not write, is left alone.
        if (!c.known || !IsPlausible(folder, c)) return false;
        if (c.phase == JournalPhase::kCommitted) {
            // The new version was complete: finish its clean-up.
            if (PathExists(folder + kStagedVersionName) && !PlaceVersionFile(folder, MOVEFILE_REPLACE_EXISTING))
                return false;
            LeftoverRules rules;
            rules.skipMissing = true;
            rules.writeList = !HoldsLeftoverName(c.targets);
            RemoveSuperseded(folder, AsideNames(c), rules);
            DeleteOwnArchive(folder, c);
            return journal.Remove();
        }
        if (!RestoreInstallation(folder, c)) return false;
        return journal.Remove();
    } catch (...) {
        return false;
    }
}
