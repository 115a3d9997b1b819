#pragma once
// Moving existing items out of the archive's way, giving them back, and removing them once the
// new version is in place.
#include <string>
#include <vector>

#include "update_journal.h"

// The name with `underscores` "_" in front of its last component: Bin/app.dll -> Bin/_app.dll.
std::wstring AsideName(const std::wstring& name, size_t underscores);

enum class MoveResult {
    kMoved,
    kStayed,  // a folder that could not be renamed: it stays where it is
    kFailed,  // a file (or anything that is not a folder) that could not be renamed
};
// Renames folder + move.name to folder + move.aside; never replaces an existing target. On
// kFailed, *why (when given) receives the system's error.
MoveResult MoveAside(const std::wstring& folder, const JournalMove& move, HRESULT* why = nullptr);

// Takes an unfinished installation back to the old version: from the extraction phase on,
// removes every recorded target file and every folder the extraction created (when empty, the
// ones that stayed excepted), then gives each moved item its name back, last moved first.
// True when everything is as it was. A committed journal is never taken back.
bool RestoreInstallation(const std::wstring& folder, const JournalContent& journal);

struct LeftoverRules {
    bool skipMissing = false;  // a name that no longer exists was already removed: not a leftover
    bool writeList = true;     // false when the archive itself holds an item "temp"
};
// Deletes the superseded items (folders as whole trees, links never followed); the names that
// cannot be deleted go to the file "temp".
void RemoveSuperseded(const std::wstring& folder, std::vector<std::wstring> names, LeftoverRules rules);
