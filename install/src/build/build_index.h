#pragma once
// The index of the installed build, written when an installation with a signed file list
// commits: for every listed file its path, size, last-write time, change time, file identity and
// SHA-256. It is only a cache of digests: at the next update it vouches for the files that did
// not change since (SameFile), so they need not be hashed again. It never decides what is
// removed (the signed list of the installed build does).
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

// The file's size, last-write time, change time, file index and volume (e->path and e->sha256
// are left as they are), of the file a link leads to for a link; false for a folder or when it
// cannot be read.
bool ReadFileIdentity(const std::wstring& path, IndexEntry* e);

// True when the file now is the file recorded: same size, last-write and change time, the same
// file on the same volume. Only then does a recorded digest vouch for it without reading it: a
// program can set a file's size and last-write time back, not its change time or identity.
bool SameFile(const IndexEntry& recorded, const IndexEntry& now);
