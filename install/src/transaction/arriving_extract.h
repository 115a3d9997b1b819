#pragma once
// The extraction of an archive that is still being downloaded: each item is extracted as soon as
// its packed bytes are in the file, in whatever order they arrive. The download's check of the
// whole archive may still be running when it ends: the caller waits for it (Whole) before the
// commit. An archive whose headers do not place its blocks (another format, a solid 7z) is
// extracted once the download has ended, as a file on disk is.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arriving_archive.h"
#include "extract_guard.h"
#include "seven_zip_archive.h"

// indices: the items to extract (ascending), or null for every item. S_OK once every item is
// written; E_ABORT when the player left; the reader's failure, or E_FAIL when the download
// failed or its bytes went void.
HRESULT ExtractAsArriving(SevenZipExtractor& extractor, const std::wstring& folder, ExtractGuard& guard,
                          const std::vector<uint32_t>* indices, ArrivingArchive& archive);
