#include "transaction_plan.h"

#include <unordered_set>

#include "build_index.h"
#include "disk_names.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "install_transaction.h"
#include "item_path.h"
#include "zkbase/archive_item.h"
#include "zkbase/diagnostics.h"
#include "zkbase/entries.h"

namespace {

// A file, not a folder nor a link: the only kind of entry a bookkeeping name of ours replaces.
bool IsPlainFile(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Paths the system cannot hold without long-path support: a file up to MAX_PATH - 1
// characters, a folder up to MAX_PATH - 13 (room for an 8.3 name).
bool FitsTheFolder(const std::wstring& folder, const std::wstring& name) {
    if (folder.size() + name.size() >= MAX_PATH) return false;
    for (const auto& p : ParentPaths(name))
        if (folder.size() + p.size() >= MAX_PATH - 12) return false;
    return true;
}

}  // namespace

UpdateResult ChooseItems(SevenZipExtractor& extractor, const std::wstring& folder, const std::wstring& archivePath,
                         const std::wstring& archiveName, const std::vector<std::wstring>* only, ChosenItems* out) {
    std::vector<std::wstring> names = extractor.ListItemNames();
    if (!extractor.MetadataRead()) return UpdateResult::Failed(UpdateStep::kArchive, archivePath);
    if (only) {
        std::unordered_set<std::wstring> wanted;
        for (const auto& p : *only) wanted.insert(PathKey(p));
        std::vector<std::wstring> kept;
        for (uint32_t i = 0; i < names.size(); ++i) {
            if (!wanted.count(PathKey(NormalizeRelative(zk::ArchiveItemName(names[i]))))) continue;
            out->indices.push_back(i);
            kept.push_back(names[i]);
        }
        names = std::move(kept);
    }
    return ChooseNamedItems(names, folder, archiveName, out);
}

UpdateResult ChooseNamedItems(const std::vector<std::wstring>& names, const std::wstring& folder,
                              const std::wstring& archiveName, ChosenItems* out) {
    const std::wstring versionKey = PathKey(kVersionFileName);
    out->reserved = BookkeepingNames();
    out->reserved.push_back(archiveName);
    std::vector<std::wstring> reservedKeys;
    for (const auto& r : out->reserved) reservedKeys.push_back(PathKey(r));
    for (const auto& n : names) {
        std::wstring name = NormalizeRelative(zk::ArchiveItemName(n));
        if (!IsConfinedItemPath(name) || !FitsTheFolder(folder, name) || CrossesReparsePoint(folder, name))
            return UpdateResult::Failed(UpdateStep::kItemPath, n);
        std::wstring key = PathKey(name);
        for (const auto& r : reservedKeys)
            if (IsSameOrBelow(key, r)) return UpdateResult::Failed(UpdateStep::kItemPath, n);
        out->paths.push_back(name);
    }
    // The version file is written under another name and put in place last, so a run that
    // stops early never claims the new version (unless the archive holds it as a folder).
    for (const auto& item : out->paths) {
        std::wstring key = PathKey(item);
        if (key == versionKey) out->staged = true;
        if (key.size() > versionKey.size() && IsSameOrBelow(key, versionKey)) {
            out->staged = false;
            break;
        }
    }
    if (out->staged) {
        // Only a file of ours is ever replaced there: a folder (or link) planted at the staged
        // name is never removed with what it holds.
        const std::wstring staging = folder + kStagedVersionName;
        if (PathExists(staging) && !IsPlainFile(staging)) return UpdateResult::Failed(UpdateStep::kVersion, staging);
        out->paths.push_back(kStagedVersionName);
    }
    return UpdateResult::Done();
}

// The old index goes with the old build: a rollback gives it back, the commit removes it, and
// only then is the new one written, so that no index ever vouches for files of a build it does
// not describe (a run ended between the commit and the new index leaves none: the next update
// hashes instead).
PlannedMoves PlanMoves(const std::wstring& folder, const ChosenItems& items, const BuildList* build,
                       const OldBuild& old) {
    PlannedMoves out;
    out.plan = std::make_unique<InstallPlan>(folder, items.paths, items.reserved);
    out.moves = out.plan->Moves();
    out.itemMoves = out.moves.size();
    if (build) {
        ReadBuildIndex(folder + kIndexName, &out.oldIndex);
        for (const auto& name : old.Dropped(items.paths, out.oldIndex)) out.moves.push_back(out.plan->MoveFor(name));
    }
    if (IsPlainFile(folder + kIndexName)) out.moves.push_back(out.plan->MoveFor(kIndexName));
    // So does the record of the old build, whether or not the new one has a list.
    for (const wchar_t* name : {kSignedManifestName, kSignedSignatureName, kSignedListName})
        if (IsPlainFile(folder + name)) out.moves.push_back(out.plan->MoveFor(name));
    return out;
}

UpdateResult RefuseLinksInTheWay(const std::wstring& folder, const std::vector<JournalMove>& moves) {
    for (const auto& m : moves) {
        const std::wstring p = folder + m.name;
        if (zk::EntryAt(p) == zk::EntryKind::kLink && !zk::ActsOnItself(p)) {
            zk::DebugLine(L"install: " + p + L" is a link that cannot be moved as a link here: nothing is touched");
            return UpdateResult::Hresult(UpdateStep::kMove, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), p);
        }
    }
    return UpdateResult::Done();
}

UpdateResult RecordPlan(Journal& journal, const std::wstring& folder, const std::wstring& archiveName,
                        const InstallPlan& plan, const PlannedMoves& planned, const OldBuild& old) {
    const std::vector<JournalMove>& moves = planned.moves;
    const std::wstring journalPath = folder + kJournalName;
    if (!journal.Create(journalPath)) return UpdateResult::Hresult(UpdateStep::kJournal, journal.Error(), journalPath);
    journal.Archive(archiveName);
    for (const auto& t : plan.Targets()) journal.Target(t);
    for (const auto& f : plan.CreatedFolders()) journal.Folder(f);
    for (size_t i = 0; i < moves.size(); ++i) {
        if (i < planned.itemMoves)
            old.Journal(journal, moves[i]);
        else
            journal.Move(moves[i]);
    }
    journal.Phase(JournalPhase::kMoving);
    if (!journal.Flush()) {
        const UpdateResult why = UpdateResult::Hresult(UpdateStep::kJournal, journal.Error(), journalPath);
        journal.Remove();
        return why;
    }
    // The journal's own name is on disk before anything it records is done.
    FlushFolder(folder);
    return UpdateResult::Done();
}
