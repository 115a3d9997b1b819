/*
 * Identifies, lists and unpacks an archive through 7-Zip's readers, from a file path or an
 * ArchiveSource. Detection tries one reader after another and leaves the match in format, which
 * the later opens for names, layout and extraction use to choose their reader. Listing and
 * extraction run detection themselves; ReadLayout does not, so format must be right before it is
 * called. Each of these steps opens its own input stream and reader, and turns an exception into
 * false or a failure code.
 */
#include "seven_zip_archive.h"

#include "archive_extract_callback.h"
#include "archive_open_callback.h"
#include "archive_reader.h"
#include "fs_helpers.h"
#include "stream_wrappers.h"

namespace {

// Only S_OK counts as success: S_FALSE and other success codes become a failure.
HRESULT Strictly(HRESULT hr, HRESULT failure) { return hr == S_OK || FAILED(hr) ? hr : failure; }

// A new input stream over the archive at its start: the source when there is one, else the file.
zk::ComPtr<IInStream> OpenInput(const std::wstring& path, const std::shared_ptr<ArchiveSource>& source) {
    if (source) return zk::MakeComObject<SourceInStream>(source);
    zk::ComPtr<IStream> file = OpenReadStream(path);
    if (!file) return nullptr;
    return zk::MakeComObject<InStreamWrapper>(std::move(file));
}

// The format's reader, opened over a new stream of the archive (startLimit as Open takes it).
// S_OK, or why not: the archive cannot be read, or the reader does not open it.
HRESULT OpenReader(const std::wstring& path, const std::shared_ptr<ArchiveSource>& source, ArchiveFormat format,
                   const UInt64* startLimit, zk::ComPtr<IInArchive>* out) {
    zk::ComPtr<IInStream> input = OpenInput(path, source);
    if (!input) return kArchiveUnreadable;
    zk::ComPtr<IInArchive> reader = CreateReader(format);
    if (!reader) return E_FAIL;
    zk::ComPtr<ArchiveOpenCallback> callback = zk::MakeComObject<ArchiveOpenCallback>();
    if (!callback) return E_OUTOFMEMORY;
    // A reader answers S_FALSE to an archive it does not recognise, which FAILED would let
    // through; here it becomes kArchiveFormatUnknown, while a real error keeps its own code.
    const HRESULT hr = Strictly(reader->Open(input.get(), startLimit, callback.get()), kArchiveFormatUnknown);
    // On failure *out stays as the caller passed it.
    if (hr == S_OK) *out = std::move(reader);
    return hr;
}

// Widens an unsigned property to 64 bits. Any other type, including the empty variant of a value
// the archive does not state, gives 0, so a caller cannot tell an unknown size from a size of
// zero.
uint64_t NumberOf(const NWindows::NCOM::CPropVariant& v) {
    switch (v.vt) {
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    case VT_UI8: return v.uhVal.QuadPart;
    default: return 0;
    }
}

}  // namespace

bool SevenZipArchive::SetArchivePath(const std::wstring& path) {
    archivePath = path;
    return true;
}

void SevenZipArchive::SetArchiveSource(std::shared_ptr<ArchiveSource> src) { source = std::move(src); }

bool SevenZipArchive::LoadMetadata() {
    // Detection comes first because it sets the format that ReadItemNames opens with. The names
    // are tried even when detection fails, but the result is then still false.
    bool detected = DetectFormat();
    bool listed = ReadItemNames();
    return detected && listed;
}

bool SevenZipArchive::DetectFormat() {
    try {
        zk::ComPtr<IInStream> input = OpenInput(archivePath, source);
        if (!input) return false;
        // The current format goes first, so a repeated detection normally succeeds at the first
        // try. The loop then removes its second mention, stopping before index 0: with kFormatCab
        // in front, the copy at index 4 goes and five candidates remain, cab leading.
        std::vector<ArchiveFormat> candidates = {format, kFormat7z, kFormatLzma86, kFormatLzma, kFormatCab, kFormatZip};
        for (size_t i = candidates.size(); i-- > 1;) {
            if (candidates[i] == format) {
                candidates.erase(candidates.begin() + i);
                break;
            }
        }
        // Nothing was removed, so the leading entry matches none of the known formats and is
        // dropped itself.
        if (candidates.size() == 6) candidates.erase(candidates.begin());  // not one of the five
        zk::ComPtr<ArchiveOpenCallback> callback = zk::MakeComObject<ArchiveOpenCallback>();
        if (!callback) return false;
        for (ArchiveFormat candidate : candidates) {
            // Set before the attempt, so that a successful return leaves the matching format in
            // place.
            format = candidate;
            zk::ComPtr<IInArchive> reader = CreateReader(candidate);
            if (!reader) continue;
            // All candidates share one input stream, and the reader before this one may have moved
            // it.
            input->Seek(0, STREAM_SEEK_SET, nullptr);
            const UInt64 startLimit = 0;  // the archive must start at offset 0
            HRESULT hr = reader->Open(input.get(), &startLimit, callback.get());
            // Closed whether or not the open succeeded, as only the answer in hr is wanted here.
            reader->Close();
            if (hr == S_OK) return true;  // a wrong reader answers S_FALSE
        }
        format = kFormatUnknown;
        return false;
    } catch (...) {
        return false;
    }
}

bool SevenZipArchive::ReadItemNames() {
    try {
        zk::ComPtr<IInArchive> reader;
        // Without a start limit the reader may look for its signature further into the file,
        // unlike in DetectFormat and ReadLayout.
        if (OpenReader(archivePath, source, format, nullptr, &reader) != S_OK) return false;
        UInt32 count = 0;
        if (reader->GetNumberOfItems(&count) != S_OK) return false;
        itemCount = count;
        // Both lists are indexed by 7-Zip's item number. An item without a path keeps its empty
        // name, so the entries after it do not shift.
        itemNames.assign(count, std::wstring());
        itemSizes.assign(count, 0);
        for (UInt32 i = 0; i < count; ++i) {
            NWindows::NCOM::CPropVariant path, size;
            // A name that cannot be read fails the whole listing, whereas an unreadable size only
            // leaves 0 for that item.
            if (FAILED(reader->GetProperty(i, kpidPath, &path))) return false;
            if (path.vt == VT_BSTR && path.bstrVal) itemNames[i] = path.bstrVal;
            if (SUCCEEDED(reader->GetProperty(i, kpidSize, &size))) itemSizes[i] = NumberOf(size);
        }
        reader->Close();
        return true;
    } catch (...) {
        return false;
    }
}

bool SevenZipArchive::ReadLayout(ArchiveLayout* out) {
    try {
        // At offset 0 or not at all: a reader that scanned for its signature would read the
        // whole source, which may be a package on the server.
        const UInt64 startLimit = 0;
        zk::ComPtr<IInArchive> reader;
        if (OpenReader(archivePath, source, format, &startLimit, &reader) != S_OK) return false;
        // Filled locally and handed over at the end, so a failure halfway leaves the caller's
        // layout untouched.
        ArchiveLayout layout;
        {
            NWindows::NCOM::CPropVariant phy, headers;
            if (FAILED(reader->GetArchiveProperty(kpidPhySize, &phy)) ||
                FAILED(reader->GetArchiveProperty(kpidHeadersSize, &headers)))
                return false;
            layout.physicalSize = NumberOf(phy);
            layout.headersSize = NumberOf(headers);
        }
        UInt32 count = 0;
        if (reader->GetNumberOfItems(&count) != S_OK) return false;
        layout.items.resize(count);
        for (UInt32 i = 0; i < count; ++i) {
            ArchiveItemLayout& item = layout.items[i];
            NWindows::NCOM::CPropVariant path, dir, size, block, pack;
            if (FAILED(reader->GetProperty(i, kpidPath, &path)) || FAILED(reader->GetProperty(i, kpidIsDir, &dir)) ||
                FAILED(reader->GetProperty(i, kpidSize, &size)) || FAILED(reader->GetProperty(i, kpidBlock, &block)) ||
                FAILED(reader->GetProperty(i, kpidPackSize, &pack)))
                return false;
            if (path.vt == VT_BSTR && path.bstrVal) item.path = path.bstrVal;
            // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE; a property of
            // another type means not a folder.
            item.folder = dir.vt == VT_BOOL && dir.boolVal != VARIANT_FALSE;
            item.size = NumberOf(size);
            // Block 0 is a valid number, so hasBlock is what tells it from an item that has no
            // block.
            item.hasBlock = block.vt == VT_UI4;
            item.block = item.hasBlock ? block.ulVal : 0;
            item.blockPackSize = NumberOf(pack);
        }
        reader->Close();
        *out = std::move(layout);
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::wstring> SevenZipArchive::ListItemNames() {
    // Only a successful load is remembered. After a failure the next call reads the archive again,
    // and this one returns whatever names are held, possibly none.
    if (!metadataRead) metadataRead = LoadMetadata();
    return itemNames;
}

std::vector<uint64_t> SevenZipArchive::ListItemSizes() {
    // Shares one load with ListItemNames, so entry i of both lists describes the same item.
    if (!metadataRead) metadataRead = LoadMetadata();
    return itemSizes;
}

HRESULT SevenZipExtractor::ExtractAll(const std::wstring& folder) { return ExtractAll(folder, nullptr); }

HRESULT SevenZipExtractor::ExtractAll(const std::wstring& folder, ExtractGuard* guard) {
    return Extract(folder, guard, nullptr);
}

// The indices are 7-Zip's item numbers, the positions in the listed names. 7-Zip expects them in
// ascending order, and they are passed on as given.
HRESULT SevenZipExtractor::ExtractItems(const std::wstring& folder, ExtractGuard* guard,
                                        const std::vector<uint32_t>& indices) {
    // An empty selection succeeds without opening the archive; only a null list, as ExtractAll
    // passes, stands for everything.
    if (indices.empty()) return S_OK;
    return Extract(folder, guard, &indices);
}

HRESULT SevenZipExtractor::Extract(const std::wstring& folder, ExtractGuard* guard,
                                   const std::vector<uint32_t>* indices) {
    try {
        DetectFormat();  // after a failure the 7z reader reports why
        zk::ComPtr<IInArchive> reader;
        HRESULT hr = OpenReader(archivePath, source, format, nullptr, &reader);
        if (hr != S_OK) return hr;
        // The callback gets the reader as well, to look up the properties of the items it is asked
        // to place.
        zk::ComPtr<ArchiveExtractCallback> callback = zk::MakeComObject<ArchiveExtractCallback>(reader, folder, guard);
        if (!callback) return E_OUTOFMEMORY;
        // No list means every item (7-Zip's -1).
        const UInt32* list = indices ? indices->data() : nullptr;
        const UInt32 count = indices ? static_cast<UInt32>(indices->size()) : 0xFFFFFFFF;
        // The 0 turns off 7-Zip's test mode, so items are really written. S_FALSE would look like
        // success to a FAILED check and becomes E_FAIL.
        hr = Strictly(reader->Extract(list, count, 0, callback.get()), E_FAIL);
        reader->Close();
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
