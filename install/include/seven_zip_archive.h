#pragma once
// The archive wrapper: format detection, listing and extraction through 7-Zip's readers.
// The archive file is opened anew by every operation and never kept open between them.
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "archive_format.h"
#include "extract_guard.h"

// ExtractAll's own failure codes; any other failure is the reader's or the system's HRESULT.
// The archive file cannot be opened for reading (the system's error 110 as an HRESULT).
inline constexpr HRESULT kArchiveUnreadable = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_OPEN_FAILED);
// No reader accepts the file (the reader answered S_FALSE).
inline constexpr HRESULT kArchiveFormatUnknown = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_BAD_FORMAT);
// A folder item, or the folder of a file item, cannot be created (the system's error 1631).
inline constexpr HRESULT kFolderNotCreated = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_CREATE_FAILED);

class SevenZipArchive {
public:
    SevenZipArchive() = default;
    SevenZipArchive(const SevenZipArchive&) = delete;
    SevenZipArchive& operator=(const SevenZipArchive&) = delete;

    // Stores the path; does not reset metadataRead.
    bool SetArchivePath(const std::wstring& path);
    // DetectFormat, then the listing; true when both succeeded.
    bool LoadMetadata();
    // Probes 7z, lzma86, lzma, cab, zip (the current format first); format 0 when none opens.
    bool DetectFormat();
    // The item paths by index ("" for an item without one); loads them on first use.
    std::vector<std::wstring> ListItemNames();

    ArchiveFormat Format() const { return format; }
    // True once the item names were read completely.
    bool MetadataRead() const { return metadataRead; }

protected:
    bool ReadItemNames();

    bool metadataRead = false;
    std::wstring archivePath;
    ArchiveFormat format = kFormat7z;
    uint32_t itemCount = 0;
    std::vector<std::wstring> itemNames;
};

class SevenZipExtractor : public SevenZipArchive {
public:
    // Extracts every item into the folder, replacing what is there. S_OK, or a failure HRESULT
    // (never a success code other than S_OK): one of the three above, the reader's or the
    // system's.
    HRESULT ExtractAll(const std::wstring& folder);
    // The same as part of an installation: the guard decides where items go and what happens
    // to what stands in their way, and may stop the extraction between items.
    HRESULT ExtractAll(const std::wstring& folder, ExtractGuard* guard);
};
