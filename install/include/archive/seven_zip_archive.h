#pragma once
// The archive wrapper: format detection, listing and extraction through 7-Zip's readers.
// The archive file is opened anew by every operation and never kept open between them.
#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "archive_format.h"
#include "archive_source.h"
#include "extract_guard.h"

// ExtractAll's own failure codes; any other failure is the reader's or the system's HRESULT.
// The archive file cannot be opened for reading (the system's error 110 as an HRESULT).
inline constexpr HRESULT kArchiveUnreadable = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_OPEN_FAILED);
// No reader accepts the file (the reader answered S_FALSE).
inline constexpr HRESULT kArchiveFormatUnknown = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_BAD_FORMAT);
// A folder item, or the folder of a file item, cannot be created (the system's error 1631).
inline constexpr HRESULT kFolderNotCreated = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_CREATE_FAILED);

// Where an item's packed bytes lie, as far as the reader tells: the block (7z folder) that holds
// it, and for the first item of a block the block's packed size.
struct ArchiveItemLayout {
    std::wstring path;
    bool folder = false;
    uint64_t size = 0;
    bool hasBlock = false;  // false for folders and empty files: no packed bytes
    uint32_t block = 0;
    uint64_t blockPackSize = 0;  // on the block's first item only, else 0
};

struct ArchiveLayout {
    std::vector<ArchiveItemLayout> items;
    uint64_t physicalSize = 0;  // the archive's length as its headers give it
    uint64_t headersSize = 0;   // bytes of the headers (the signature header and the database)
};

class SevenZipArchive {
public:
    SevenZipArchive() = default;
    SevenZipArchive(const SevenZipArchive&) = delete;
    SevenZipArchive& operator=(const SevenZipArchive&) = delete;

    // Stores the path; does not reset metadataRead.
    bool SetArchivePath(const std::wstring& path);
    // Reads the archive from the source instead of the file at the path (which then only names
    // it); every operation opens its own stream over it.
    void SetArchiveSource(std::shared_ptr<ArchiveSource> source);
    // DetectFormat, then the listing; true when both succeeded.
    bool LoadMetadata();
    // Probes 7z, lzma86, lzma, cab, zip (the current format first); format 0 when none opens.
    bool DetectFormat();
    // The item paths by index ("" for an item without one); loads them on first use.
    std::vector<std::wstring> ListItemNames();
    // The items' unpacked sizes by index, as the headers give them (0 where they give none, as
    // for a folder or a stream of unknown length); read with the names.
    std::vector<uint64_t> ListItemSizes();

    // The items' blocks and the archive's sizes, read with the current format's reader (7z
    // unless detected otherwise; other formats give no blocks), the archive starting at 0.
    bool ReadLayout(ArchiveLayout* out);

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
    std::vector<uint64_t> itemSizes;
    std::shared_ptr<ArchiveSource> source;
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
    // Only the items of the given indices (ascending, each below the item count), the same way.
    HRESULT ExtractItems(const std::wstring& folder, ExtractGuard* guard, const std::vector<uint32_t>& indices);

private:
    HRESULT Extract(const std::wstring& folder, ExtractGuard* guard, const std::vector<uint32_t>* indices);
};
