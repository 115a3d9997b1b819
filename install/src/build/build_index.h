#pragma once
// The index of the installed build, written when an installation with a signed file list
// commits: for every listed file its path, size, last-write time and SHA-256. At the next update
// it vouches for the files that did not change since (same size and last-write time), so they
// need not be hashed again, and it names the files of the old build, so that the ones the new
// build no longer has can be removed while the player's own files (in neither) stay.
#include <cstdint>
#include <string>
#include <vector>

#include "signed_build.h"

// False when there is no index or it cannot be trusted (cut short, damaged, another format).
bool ReadBuildIndex(const std::wstring& path, std::vector<IndexEntry>* out);

// Written under a temporary name, flushed, then renamed over the old index.
bool WriteBuildIndex(const std::wstring& path, const std::vector<IndexEntry>& entries);

// The size and last-write time of a file on disk; false when it is not a file.
bool FileStamp(const std::wstring& path, uint64_t* size, uint64_t* writeTime);
