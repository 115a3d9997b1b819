#include "move_aside.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "disk_names.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "leftover_list.h"
#include "test_hooks.h"
#include "item_path.h"
#include "zkbase/diagnostics.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"
#include "zkbase/last_error.h"

namespace {

size_t LastComponentStart(const std::wstring& name) {
    size_t sep = name.find_last_of(L"\\/");
    return sep == std::wstring::npos ? 0 : sep + 1;
}

bool IsFolder(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// True for bytes this launcher writes as its leftover list: names separated by single "|",
// each a plain relative path inside the folder, no line ends or other control characters. A
// player's own file called "temp" (notes, a log, anything else) is never one.
bool IsLeftoverList(const std::string& bytes) {
    if (bytes.empty()) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(bytes.find('|', start), bytes.size());
        const std::string name = bytes.substr(start, end - start);
        if (name.empty()) return false;
        std::wstring wide;
        for (unsigned char c : name) {
            if (c < 0x20 || c == 0x7F) return false;
            wide.push_back(static_cast<wchar_t>(c));
        }
        if (!IsConfinedItemPath(wide)) return false;
        if (end == bytes.size()) return true;
        start = end + 1;
    }
}

}  // namespace

// Only over a list of its own (which it replaces): a player's file, a folder or a link at the
// name stays as it is, and the list is not written.
void WriteLeftoverFile(const std::wstring& path, const std::wstring& text) {
    std::string bytes = LeftoverListBytes(text);
    if (bytes.empty()) return;  // no name it could hold whole
    switch (zk::EntryAt(path)) {
    case zk::EntryKind::kNone: break;
    case zk::EntryKind::kFile: {
        const std::optional<std::string> earlier = zk::ReadSmallFile(path, 1u << 20);
        if (earlier && IsLeftoverList(*earlier) && zk::RemoveEntry(path, true)) break;
        [[fallthrough]];
    }
    default:
        zk::DebugLine(L"install: " + path + L" is not the launcher's leftover list: it stays, and the list is not written");
        return;
    }
    const zk::KernelHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD wrote = 0;
    if (f) WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
}

namespace {

// Which old entry each path of the journal replaced. An entry the extraction wrote may only be
// removed while the old one it replaced is still under its "_" name: once that is back (an
// earlier, interrupted rollback got that far) or was never moved (a crash between the record
// and the rename), the entry at the path is the old one. A path no move covers was not there
// when the plan was made, so what stands there was written by the installation.
class Coverage {
public:
    Coverage(const std::wstring& folder, const JournalContent& journal) : folder_(folder), journal_(journal) {
        for (const auto& k : journal.kept) kept_.insert(PathKey(k));
        for (size_t i = 0; i < journal.moves.size(); ++i) {
            const std::wstring key = PathKey(journal.moves[i].name);
            if (!kept_.count(key)) byName_[key] = i;  // the last move of a name counts
        }
    }

    bool Kept(const std::wstring& path) const { return kept_.count(PathKey(path)) != 0; }

    // True when what stands at path was written by the installation.
    bool Ours(const std::wstring& path) {
        const std::wstring key = PathKey(path);
        std::vector<std::wstring> keys = ParentPaths(key);
        keys.push_back(key);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            auto m = byName_.find(*it);
            if (m != byName_.end()) return AsideOnDisk(m->second);
        }
        return true;
    }

private:
    bool AsideOnDisk(size_t move) {
        auto known = onDisk_.find(move);
        if (known != onDisk_.end()) return known->second;
        const bool there = LongNameIs(folder_ + journal_.moves[move].aside);
        onDisk_[move] = there;
        return there;
    }

    const std::wstring& folder_;
    const JournalContent& journal_;
    std::unordered_set<std::wstring> kept_;
    std::unordered_map<std::wstring, size_t> byName_;
    std::unordered_map<size_t, bool> onDisk_;
};

// The folders a rollback deleted and renamed in are put on disk before the journal may go.
void FlushRestoredFolders(const std::wstring& folder, const JournalContent& journal) {
    std::vector<std::wstring> names = journal.targets;
    names.insert(names.end(), journal.folders.begin(), journal.folders.end());
    for (const auto& m : journal.moves) names.push_back(m.name);
    FlushFoldersHolding(folder, names);
}

}  // namespace

std::wstring AsideName(const std::wstring& name, size_t underscores) {
    std::wstring out = name;
    out.insert(LastComponentStart(name), underscores, L'_');
    return out;
}

MoveResult MoveAside(const std::wstring& folder, const JournalMove& move, HRESULT* why) {
    std::wstring source = folder + move.name;
    if (RenameEntry(source, folder + move.aside)) {
        InstallStep("move");
        return MoveResult::kMoved;
    }
    const HRESULT error = zk::LastErrorFailure();
    if (IsFolder(source)) return MoveResult::kStayed;
    if (why) *why = error;
    return MoveResult::kFailed;
}

bool RestoreInstallation(const std::wstring& folder, const JournalContent& journal) {
    // Once committed the new version is whole and the old one may be partly removed already.
    if (journal.phase == JournalPhase::kCommitted) return false;
    bool complete = true;
    Coverage coverage(folder, journal);
    if (journal.phase >= JournalPhase::kExtracting) {
        // The version file goes first: it is only in place once every item is, so when it cannot
        // be removed the new version is whole and is better left as it is.
        const std::wstring version = PathKey(kVersionFileName);
        for (const auto& t : journal.targets) {
            if (PathKey(t) != version || !coverage.Ours(t) || !PathExists(folder + t)) continue;
            if (!DeleteEntryFile(folder + t)) return false;
            InstallStep("undo");
        }
        for (auto it = journal.targets.rbegin(); it != journal.targets.rend(); ++it) {
            if (!coverage.Ours(*it) || !PathExists(folder + *it)) continue;
            if (!DeleteEntryFile(folder + *it)) complete = false;
            InstallStep("undo");
        }
        std::vector<std::wstring> created;
        for (const auto& f : journal.folders)
            if (!coverage.Kept(f)) created.push_back(f);
        // Deepest first; a folder that still holds something was not only ours and stays.
        std::stable_sort(created.begin(), created.end(),
                         [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
        for (const auto& f : created) {
            if (zk::EntryAt(folder + f) != zk::EntryKind::kFolder || !LongNameIs(folder + f) || !coverage.Ours(f))
                continue;
            if (zk::RemoveEntry(folder + f)) InstallStep("undo");
        }
    }
    for (auto it = journal.moves.rbegin(); it != journal.moves.rend(); ++it) {
        std::wstring aside = folder + it->aside, name = folder + it->name;
        if (!PathExists(aside) || !LongNameIs(aside)) continue;  // never moved, its move failed, or back already
        if (PathExists(name) || !RenameEntry(aside, name)) {
            complete = false;
            continue;
        }
        InstallStep("undo");
    }
    if (complete) FlushRestoredFolders(folder, journal);
    return complete;
}

void RemoveSuperseded(const std::wstring& folder, std::vector<std::wstring> names, LeftoverRules rules) {
    std::wstring leftovers;
    for (const auto& m : names) {
        std::wstring p = folder + m;
        if (rules.skipMissing && !PathExists(p)) continue;
        if (PathExists(p) && !LongNameIs(p)) continue;  // only an alias of another entry answers
        if (IsFolder(p)) {
            // What is left of a tree is listed by the tree's own "_" name, so that the next
            // start can find it again.
            std::wstring inside;
            RemoveFolderTree(p, inside);
            if (PathExists(p)) leftovers += m + L"|";
        } else if (!DeleteFileClearingReadOnly(p)) {
            leftovers += m + L"|";
        }
        InstallStep("remove");
    }
    if (names.empty() || leftovers.empty() || !rules.writeList) return;
    leftovers.pop_back();
    WriteLeftoverFile(folder + kLeftoverListName, leftovers);
}
