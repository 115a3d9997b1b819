#pragma once
// What an installation lacks of a signed build: the listed files that are missing or differ.
// Files the index of the installed build vouches for (the same file, unchanged since it was
// recorded: SameFile) are taken as recorded without being read, unless every file is to be hashed (a
// repair: the index says what the files were, not what they are).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "signed_build.h"

struct BuildSelection {
    std::vector<BuildFile> needed;     // listed files to install, in the list's order
    std::vector<IndexEntry> measured;  // listed files found as listed, with their stamps now
    uint64_t neededBytes = 0;
    uint64_t hashedBytes = 0;          // bytes read to decide
};

// folder ends with a backslash. progress (may be empty) gets (bytes hashed, bytes that may be
// hashed) as the reading goes.
BuildSelection SelectDifferences(const std::wstring& folder, const BuildList& build, bool hashEveryFile,
                                 const std::function<void(uint64_t, uint64_t)>& progress);
