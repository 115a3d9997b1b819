#include "move_aside.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <unordered_set>

#include "fs_helpers.h"
#include "install_names.h"
#include "test_hooks.h"

namespace {

size_t LastComponentStart(const std::wstring& name) {
    size_t sep = name.find_last_of(L"\\/");
    return sep == std::wstring::npos ? 0 : sep + 1;
}

bool IsFolder(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes the leftover names as bytes: characters up to U+00FF as themselves; the first one
// above ends the text (the C library's "C" locale conversion).
void WriteLeftoverFile(const std::wstring& path, const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        if (static_cast<unsigned>(c) > 0xFF) break;
        bytes.push_back(static_cast<char>(c));
    }
    FILE* f = _wfopen(path.c_str(), L"w");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool DeleteWrittenFile(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return true;
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(path.c_str()) != 0;
}

}  // namespace

std::wstring AsideName(const std::wstring& name, size_t underscores) {
    std::wstring out = name;
    out.insert(LastComponentStart(name), underscores, L'_');
    return out;
}

MoveResult MoveAside(const std::wstring& folder, const JournalMove& move) {
    std::wstring source = folder + move.name;
    if (MoveFileExW(source.c_str(), (folder + move.aside).c_str(), 0)) {
        InstallStep("move");
        return MoveResult::kMoved;
    }
    return IsFolder(source) ? MoveResult::kStayed : MoveResult::kFailed;
}

bool RestoreInstallation(const std::wstring& folder, const JournalContent& journal) {
    // Once committed the new version is whole and the old one may be partly removed already.
    if (journal.phase == JournalPhase::kCommitted) return false;
    bool complete = true;
    if (journal.phase >= JournalPhase::kExtracting) {
        // The version file goes first: it is only in place once every item is, so when it cannot
        // be removed the new version is whole and is better left as it is.
        const std::wstring version = PathKey(kVersionFileName);
        for (const auto& t : journal.targets)
            if (PathKey(t) == version && !DeleteWrittenFile(folder + t)) return false;
        for (auto it = journal.targets.rbegin(); it != journal.targets.rend(); ++it)
            if (!DeleteWrittenFile(folder + *it)) complete = false;
        std::unordered_set<std::wstring> kept;
        for (const auto& k : journal.kept) kept.insert(PathKey(k));
        std::vector<std::wstring> created;
        for (const auto& f : journal.folders)
            if (!kept.count(PathKey(f))) created.push_back(f);
        // Deepest first; a folder that still holds something was not only ours and stays.
        std::stable_sort(created.begin(), created.end(),
                         [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
        for (const auto& f : created)
            if (IsFolder(folder + f)) RemoveDirectoryW((folder + f).c_str());
    }
    for (auto it = journal.moves.rbegin(); it != journal.moves.rend(); ++it) {
        std::wstring aside = folder + it->aside, name = folder + it->name;
        if (!PathExists(aside)) continue;  // never moved, or its move failed
        if (PathExists(name) || !MoveFileExW(aside.c_str(), name.c_str(), 0)) complete = false;
    }
    return complete;
}

void RemoveSuperseded(const std::wstring& folder, std::vector<std::wstring> names, LeftoverRules rules) {
    std::wstring leftovers;
    for (const auto& m : names) {
        std::wstring p = folder + m;
        if (rules.skipMissing && !PathExists(p)) continue;
        if (IsFolder(p))
            RemoveFolderTree(p, leftovers);
        else if (!DeleteFileW(p.c_str()))
            leftovers += m + L"|";
        InstallStep("remove");
    }
    if (names.empty() || leftovers.empty() || !rules.writeList) return;
    leftovers.pop_back();
    WriteLeftoverFile(folder + kLeftoverListName, leftovers);
}
