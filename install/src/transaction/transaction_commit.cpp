#include "transaction_commit.h"

#include <unordered_set>

#include "build_index.h"
#include "disk_names.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "installed_build.h"
#include "move_aside.h"
#include "package_copy.h"
#include "test_hooks.h"
#include "zkbase/diagnostics.h"
#include "zkbase/last_error.h"

namespace {

// After the commit: the index of the build now installed (the old one went with the old
// build). Without a list the installed files are no known build: no index.
void WriteIndex(const std::wstring& folder, const BuildList* build) {
    if (!build) return;
    std::vector<IndexEntry> entries;
    for (const BuildFile& f : build->files) {
        IndexEntry e{f.path, 0, 0, f.sha256};
        if (ReadFileIdentity(folder + f.path, &e)) entries.push_back(std::move(e));
    }
    if (!WriteBuildIndex(folder + kIndexName, entries)) zk::DebugLine(L"install: the index could not be written");
}

}  // namespace

UpdateResult KeepRecord(const std::wstring& folder, Journal& journal, const SignedBuildRecord& record) {
    const struct {
        const wchar_t* name;
        const std::string& bytes;
    } files[] = {{kSignedManifestName, record.Manifest},
                 {kSignedSignatureName, record.Signature},
                 {kSignedListName, record.List}};
    for (const auto& f : files) journal.Target(f.name);
    if (!journal.Flush()) return UpdateResult::Hresult(UpdateStep::kJournal, journal.Error(), folder + kJournalName);
    for (const auto& f : files)
        if (!CreateRecordFile(folder + f.name, f.bytes))
            return UpdateResult::Hresult(UpdateStep::kFlush, zk::LastErrorFailure(), folder + f.name);
    FlushFolder(folder);
    return UpdateResult::Done();
}

UpdateResult Commit(const std::wstring& folder, Journal& journal, bool staged, const BuildList* build,
                    UpdateControl* control) {
    if (staged && PathExists(folder + kStagedVersionName)) {
        if (!PlaceVersionFile(folder, 0))
            return UpdateResult::Hresult(UpdateStep::kVersion, zk::LastErrorFailure(), folder + kVersionFileName);
        InstallStep("version");
    }
    if (control && control->StopRequested()) return UpdateResult::Failed(UpdateStep::kStopped);
    journal.Phase(JournalPhase::kCommitted);
    if (!journal.Flush()) return UpdateResult::Hresult(UpdateStep::kJournal, journal.Error(), folder + kJournalName);

    // The new version is complete: from here on only clean-up remains.
    WriteIndex(folder, build);
    // Whoever starts the client removes the old version after that start (FinishInstallation);
    // a run that ends first leaves it to the next start.
    if (control && control->RemovalLeft()) return UpdateResult::Done();
    RemoveOldVersion(folder, journal);
    return UpdateResult::Done();
}

bool PlaceVersionFile(const std::wstring& folder, DWORD flags) {
    if (!RenameEntry(folder + kStagedVersionName, folder + kVersionFileName, flags | MOVEFILE_WRITE_THROUGH))
        return false;
    FlushFolder(folder);
    return true;
}

void RemoveOldVersion(const std::wstring& folder, Journal& journal) {
    LeftoverRules rules;
    rules.writeList = !HoldsLeftoverName(journal.Content().targets);
    RemoveSuperseded(folder, AsideNames(journal.Content()), rules);
    DeleteOwnArchive(folder, journal.Content());
    FlushRemovals(folder, journal.Content());
    journal.Remove();
}

void FlushRemovals(const std::wstring& folder, const JournalContent& c) {
    std::vector<std::wstring> removed = AsideNames(c);
    removed.push_back(kArchiveName);
    FlushFoldersHolding(folder, removed);
}

bool HoldsLeftoverName(const std::vector<std::wstring>& targets) {
    const std::wstring temp = PathKey(kLeftoverListName);
    for (const auto& t : targets)
        if (IsSameOrBelow(PathKey(t), temp)) return true;
    return false;
}

std::vector<std::wstring> AsideNames(const JournalContent& c) {
    std::unordered_set<std::wstring> saved;
    for (const auto& s : c.saved) saved.insert(PathKey(s));
    std::vector<std::wstring> out;
    for (const auto& m : c.moves)
        if (!saved.count(PathKey(m.aside))) out.push_back(m.aside);
    return out;
}

void DeleteOwnArchive(const std::wstring& folder, const JournalContent& c) {
    if (c.archive.empty()) return;
    const std::wstring key = PathKey(c.archive);
    if (key == PathKey(kArchiveName)) DeleteEntryFile(folder + kArchiveName);
    if (key == PathKey(kPackageCopyName)) DiscardPackageCopy(folder);
    if (key == PathKey(kChunkStoreName)) DeleteEntryFile(folder + kChunkStoreName);
}
