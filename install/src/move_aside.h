#pragma once
// Moving existing items out of the archive's way, putting them back, and removing them.
#include <string>
#include <vector>

#include "extract_journal.h"

struct MovedItem {
    std::wstring name;   // original name, relative to the installation folder
    std::wstring aside;  // the "_" name it was renamed to
};

struct SupersededItems {
    std::vector<std::wstring> names;  // every "_" name recorded, in order
    std::vector<MovedItem> moved;     // the renames that really happened, in order
};

// The name with one more "_" in front of its last component: Bin/app.dll -> Bin/_app.dll.
std::wstring AsideName(const std::wstring& name, size_t underscores);

// Moves the existing file or folder at folder + name aside. False only when an existing file
// could not be renamed; a folder that cannot be renamed is recorded and stays in place.
bool MoveAside(const std::wstring& folder, const std::wstring& name, SupersededItems& items);

// Takes back a failed update: removes what the extraction created, then gives the moved items
// their names back (last moved first).
void RestoreInstallation(const std::wstring& folder, const SupersededItems& items, const ExtractJournal& journal);

// Deletes the superseded items; names that cannot be deleted go to the file "temp".
void RemoveSuperseded(const std::wstring& folder, std::vector<std::wstring> names);
