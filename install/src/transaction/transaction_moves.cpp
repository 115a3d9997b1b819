#include "transaction_moves.h"

#include <unordered_set>

#include "disk_names.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "move_aside.h"

UpdateResult MoveAll(const std::wstring& folder, InstallPlan& plan, Journal& journal, std::vector<JournalMove> queue,
                     UpdateControl* control, const OldBuild& old) {
    for (size_t i = 0; i < queue.size(); ++i) {
        if (control && control->StopRequested()) return UpdateResult::Failed(UpdateStep::kStopped);
        HRESULT why = E_FAIL;
        switch (MoveAside(folder, queue[i], &why)) {
        case MoveResult::kMoved: break;
        case MoveResult::kFailed: return UpdateResult::Hresult(UpdateStep::kMove, why, folder + queue[i].name);
        case MoveResult::kStayed: {
            InstallPlan::Amendment a = plan.Stayed(queue[i].name);
            if (a.moves.empty() && a.kept.empty()) break;
            for (const auto& k : a.kept) journal.Kept(k);
            for (const auto& m : a.moves) old.Journal(journal, m);
            if (!journal.Flush())
                return UpdateResult::Hresult(UpdateStep::kJournal, journal.Error(), folder + kJournalName);
            queue.insert(queue.end(), a.moves.begin(), a.moves.end());
            break;
        }
        }
    }
    return UpdateResult::Done();
}

void FlushMovedFolders(const std::wstring& folder, const JournalContent& journal) {
    std::vector<std::wstring> names;
    for (const auto& m : journal.moves) names.push_back(m.aside);
    FlushFoldersHolding(folder, names);
}

void FlushWrittenFolders(const std::wstring& folder, const InstallPlan& plan, const JournalContent& journal) {
    std::vector<std::wstring> names = plan.Targets();
    for (const auto& f : plan.CreatedFolders()) names.push_back(f);
    for (const auto& m : journal.moves) names.push_back(m.aside);
    FlushFoldersHolding(folder, names);
}
