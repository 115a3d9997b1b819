#pragma once
// The file list of the build that is installed, as the update that installed it fetched it and
// checked it against the signed manifest, kept under a bookkeeping name after its commit. It says
// which files a later update may remove as files of the old build (the index only caches
// digests). Read back it is as sure as the folder it lies in, no more: the update takes a list
// the publisher's signature vouches for again where the installation keeps one.
#include <optional>
#include <string>

#include "signed_build.h"

// Keeps the list's bytes (checked against the signed manifest when fetched) for the next
// update; folder ends with a backslash.
bool StoreInstalledList(const std::wstring& folder, const std::string& listBytes);

// The list kept for the installed build: only one that reads as a list and names the installed
// version (the version file's text, white space around it aside); nothing otherwise.
std::optional<BuildList> LoadInstalledList(const std::wstring& folder, const std::wstring& installedVersion);
