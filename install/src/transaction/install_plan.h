#pragma once
// The plan of one installation, made before anything is touched: which existing items the
// extraction would replace and the "_" names they move to, which paths the extraction writes,
// and which folders it creates. Paths are relative to the installation folder.
#include <string>
#include <unordered_set>
#include <vector>

#include "update_journal.h"

class InstallPlan {
public:
    // items: the paths the extraction writes, in the archive's order (normalized). reserved:
    // names at the top of the installation folder that no "_" name may take.
    InstallPlan(std::wstring folder, std::vector<std::wstring> items, const std::vector<std::wstring>& reserved);

    // A move for every existing item that no earlier move takes along, in the archive's order.
    // A "_" name never names an item or a parent folder of one (compared without case), a name
    // already chosen, a reserved name or anything on disk.
    const std::vector<JournalMove>& Moves() const { return moves_; }

    struct Amendment {
        std::vector<JournalMove> moves;  // what below the folder must now move on its own
        std::vector<std::wstring> kept;  // planned-as-created folders that are really the old ones
    };
    // A folder's move failed and it stays where it is.
    Amendment Stayed(const std::wstring& name);

    // Every path the extraction writes, once each (first spelling).
    const std::vector<std::wstring>& Targets() const { return targets_; }
    bool IsTarget(const std::wstring& path) const;
    // Folders that do not exist once the planned moves are made: the extraction may create them.
    const std::vector<std::wstring>& CreatedFolders() const { return created_; }

    // A move for an existing target found in the way during the extraction.
    JournalMove MoveFor(const std::wstring& name);

private:
    std::vector<JournalMove> NextMoves();
    bool MovedAlong(const std::wstring& key) const;  // the key or one of its parents is moved
    bool ExistsAfterMoves(const std::wstring& name, const std::wstring& key) const;
    JournalMove Plan(const std::wstring& name, const std::wstring& key);

    std::wstring folder_;
    std::vector<std::wstring> items_;
    std::vector<std::wstring> keys_;
    std::vector<std::wstring> targets_;
    std::vector<std::wstring> created_;
    std::vector<JournalMove> moves_;
    std::unordered_set<std::wstring> targetKeys_;
    std::unordered_set<std::wstring> occupied_;  // items and their parent folders
    std::unordered_set<std::wstring> reserved_;
    std::unordered_set<std::wstring> asides_;
    std::unordered_set<std::wstring> handled_;  // items with a move of their own (made or failed)
    std::unordered_set<std::wstring> moved_;    // items whose move takes their content along
};
