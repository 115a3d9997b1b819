#pragma once
// The installation's step that writes files from a FileSource instead of extracting an archive:
// each file as the extraction would write it, through the guard.
#include <string>
#include <vector>

#include "extract_guard.h"
#include "file_source.h"
#include "signed_build.h"

// Writes the files at paths (relative, as the list names them; the version file last) into
// folder (ending with a backslash). S_OK when all are written; else the failure, with
// *failedItem the file it stood at.
HRESULT WriteFilesFromSource(const std::wstring& folder, ExtractGuard& guard, FileSource& source,
                             const std::vector<std::wstring>& paths, const BuildList& build, std::wstring* failedItem);
