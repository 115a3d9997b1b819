#pragma once
// The signed file list of the build that is installed, kept under a bookkeeping name by the
// commit that installed it. It alone says which files an update may remove as files of the old
// build; the index only caches digests.
#include <optional>
#include <string>

#include "signed_build.h"

// Keeps the list's bytes (checked against the signed manifest when fetched) for the next
// update; folder ends with a backslash.
bool StoreInstalledBuild(const std::wstring& folder, const std::string& listBytes);

// The list kept for the installed build: only one that reads as a list and names the installed
// version (the version file's text, white space around it aside); nothing otherwise.
std::optional<BuildList> LoadInstalledBuild(const std::wstring& folder, const std::wstring& installedVersion);
