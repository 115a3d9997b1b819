#pragma once
// The installation of a downloaded archive as one transaction (the update worker's steps after
// the download): plan, move aside, extract, commit, clean up, each announced in the journal
// before it begins.
#include <windows.h>

#include <string>

#include "update_control.h"

// Installs the archive over the folder (ending with a backslash). Returns the final message:
// WM_UPDATE_FINISHED once the new version is complete, otherwise WM_EXTRACT_FAILED with the
// installation as it was. A stop asked for through the control counts until the commit.
// Never throws.
UINT InstallArchive(const std::wstring& folder, const std::wstring& archivePath, UpdateControl* control);

// True for a name the installation keeps for itself at the top of its folder.
bool IsBookkeepingName(const std::wstring& name);
