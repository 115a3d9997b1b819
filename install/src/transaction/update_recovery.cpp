// The starts that come after an installation: the one that finishes a committed installation's
// removal in the same run (FinishInstallation), and the next one, which recovers whatever an
// earlier run left unfinished.
#include "update_recovery.h"

#include <optional>

#include "disk_names.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "install_transaction.h"
#include "item_path.h"
#include "leftover_list.h"
#include "move_aside.h"
#include "test_hooks.h"
#include "transaction_commit.h"
#include "update_journal.h"

namespace {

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
        if (const std::optional<bool> unopened = OpenJournal(folder, journal)) {
            if (*unopened) RemoveListedLeftovers(folder);
            return *unopened;
        }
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
            FlushRemovals(folder, c);
        } else if (!RestoreInstallation(folder, c)) {
            return false;
        }
        if (!journal.Remove()) return false;
        RemoveListedLeftovers(folder);
        return true;
    } catch (...) {
        return false;
    }
}
