#pragma once
// The archive wrapper: format detection, listing and extraction through 7-Zip's readers.
// The archive file is opened anew by every operation and never kept open between them.
#include <stdint.h>

#include <string>
#include <vector>

#include "archive_format.h"
#include "extract_guard.h"

class SevenZipArchive {
public:
    SevenZipArchive() = default;
    virtual ~SevenZipArchive() = default;
    SevenZipArchive(const SevenZipArchive&) = delete;
    SevenZipArchive& operator=(const SevenZipArchive&) = delete;

    // Stores the path; does not reset metadataRead.
    virtual bool SetArchivePath(const std::wstring& path);
    // DetectFormat, then the listing; true when both succeeded.
    virtual bool LoadMetadata();
    // Probes 7z, lzma86, lzma, cab, zip (the current format first); format 0 when none opens.
    virtual bool DetectFormat();
    // The item paths by index ("" for an item without one); loads them on first use.
    virtual std::vector<std::wstring> ListItemNames();

    ArchiveFormat Format() const { return format; }
    // True once the item names were read completely.
    bool MetadataRead() const { return metadataRead; }
    uint32_t ItemCount() const { return itemCount; }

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
    // Extracts every item into the folder, replacing what is there. 0 on success; otherwise
    // 110 (archive not readable), 1631 (a folder could not be made) or an HRESULT.
    virtual int32_t ExtractAll(const std::wstring& folder);
    // The same as part of an installation: the guard decides where items go and what happens
    // to what stands in their way, and may stop the extraction between items.
    int32_t ExtractAll(const std::wstring& folder, ExtractGuard* guard);
};
