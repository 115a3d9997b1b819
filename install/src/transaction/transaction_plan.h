#pragma once
// An installation's plan, made before anything in the folder is touched: which of the archive's
// items it writes, what has to move aside for them, and the journal that records both before the
// first move.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "install_plan.h"
#include "old_build.h"
#include "seven_zip_archive.h"
#include "signed_build.h"
#include "update_journal.h"
#include "update_result.h"

struct ChosenItems {
    // Relative, normalized paths in the archive's order, the version file's staged name last
    // when it is staged.
    std::vector<std::wstring> paths;
    // The archive indices of the items, when only some of them are installed.
    std::vector<uint32_t> indices;
    // Names no item and no "_" name may take: the installation's own and the archive's.
    std::vector<std::wstring> reserved;
    // The version file is written under another name and put in place last.
    bool staged = false;
};

// The items this installation writes (only the files at `only`'s paths, when given: the other
// items are neither planned nor read). Fails (kArchive, kItemPath) unless every item stays
// inside the folder (ending with a backslash) and none takes a name the installation keeps for
// itself.
UpdateResult ChooseItems(SevenZipExtractor& extractor, const std::wstring& folder, const std::wstring& archivePath,
                         const std::wstring& archiveName, const std::vector<std::wstring>* only, ChosenItems* out);

// The same for items named by their paths (files written from elsewhere than an archive:
// written_files.h); archiveName is where their bytes come from, removed at the commit.
UpdateResult ChooseNamedItems(const std::vector<std::wstring>& names, const std::wstring& folder,
                              const std::wstring& archiveName, ChosenItems* out);

struct PlannedMoves {
    std::unique_ptr<InstallPlan> plan;
    std::vector<JournalMove> moves;
    // The first moves are of entries in an item's way; the rest, of the old build's own files.
    size_t itemMoves = 0;
    // The index of the installed build (read when there is a list to end as).
    std::vector<IndexEntry> oldIndex;
};

// What is moved aside: what the items replace, the files of the old build (build: the list to
// end as, or null) that the list drops (as old says), and the old index and list.
PlannedMoves PlanMoves(const std::wstring& folder, const ChosenItems& items, const BuildList* build,
                       const OldBuild& old);

// A link in the way is moved as the link; where the system would move what it points to
// instead (Wine), the installation fails (kMove, ERROR_NOT_SUPPORTED) before it touches anything.
UpdateResult RefuseLinksInTheWay(const std::wstring& folder, const std::vector<JournalMove>& moves);

// Creates the journal at the folder's journal name and records the plan in it (archive, targets,
// created folders, moves with the player's entries marked, the moving phase) with one flush. A
// journal that cannot be flushed is removed again: nothing was touched.
UpdateResult RecordPlan(Journal& journal, const std::wstring& folder, const std::wstring& archiveName,
                        const InstallPlan& plan, const PlannedMoves& planned, const OldBuild& old);
