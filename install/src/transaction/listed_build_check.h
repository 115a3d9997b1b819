#pragma once
// The check before the commit: the installation is exactly the signed build it must end as.
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "signed_build.h"
#include "write_digest.h"

struct ExtractedFiles {
    // The path keys of the files the extraction wrote (relative to the folder).
    const std::unordered_set<std::wstring>& written;
    // Their digests as computed while they were written, by list key (ListKey).
    const std::unordered_map<std::wstring, std::shared_ptr<WriteDigest>>& digests;
    // The version file is still under its staged name.
    bool staged;
};

// Every listed file is in the folder (ending with a backslash) with its listed size and SHA-256,
// and the archive wrote nothing the list does not have. Written files were hashed as they were
// written; files left in place are vouched for by the index (oldIndex, and measured when given,
// while each is still the very file recorded: SameFile) or hashed. False puts the first path found otherwise in
// *notListed.
bool IsTheListedBuild(const std::wstring& folder, const BuildList& build, const std::vector<IndexEntry>& oldIndex,
                      const std::vector<IndexEntry>* measured, const ExtractedFiles& extracted, std::wstring* notListed);
