#pragma once
// What an installation with a signed build may remove or replace of what it finds. Only files of
// the installed build's list go as files the new build drops, and only while they hold exactly
// their listed bytes; an entry at a path the new build lists that is not a file of the installed
// build is the player's, kept at the commit beside its path under its "_" name. The index of the
// installed build never decides either: it only says which digests are known.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "signed_build.h"
#include "update_journal.h"

class OldBuild {
public:
    // folder ends with a backslash. build: the signed build to end as (null: none, and nothing
    // here applies); installed: the verified list of the build installed now (null: not known).
    OldBuild(std::wstring folder, const BuildList* build, const BuildList* installed);

    // The installed build's files that neither the new list nor an item (items: the paths the
    // installation writes) has, while each still holds exactly the listed bytes (the index's
    // digest is taken for a file that is still the file it recorded). A link stays. None
    // without the installed build's list.
    std::vector<std::wstring> Dropped(const std::vector<std::wstring>& items, const std::vector<IndexEntry>& index) const;

    // True for an entry at a path the new build lists that is the player's: a folder there
    // always; a file there unless the installed build's list has it (without that list, a file
    // is taken as the old build's). The version file is always the launcher's.
    bool IsPlayers(const std::wstring& name) const;

    // Journals the move of an entry in an item's way; one of the player's is marked as saved
    // (the debug line says where it is kept).
    void Journal(::Journal& journal, const JournalMove& move) const;

    // The most a file at this list key may hold: its listed size; no limit when not listed.
    uint64_t ListedSize(const std::wstring& key) const;

private:
    std::wstring folder_;
    const BuildList* build_;
    const BuildList* installed_;
    std::unordered_map<std::wstring, uint64_t> listedSizes_;  // the signed build's, by path key
    std::unordered_set<std::wstring> installedKeys_;          // the installed build's files
};
