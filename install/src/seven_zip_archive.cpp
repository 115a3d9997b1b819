/*
 * Identifies an archive by letting 7-Zip's readers try to open it, lists its item paths and
 * extracts it. DetectFormat leaves its answer in format, and ReadItemNames and ExtractAll build
 * their reader from that, so detection comes first. Each of the three opens the file through
 * archivePath, wraps the stream for 7-Zip and turns exceptions into a plain failure result.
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

}  // namespace

bool SevenZipArchive::SetArchivePath(const std::wstring& path) {
    archivePath = path;
    return true;
}

// The two results are kept apart so that the listing is tried even after a failed detection;
// joining the calls themselves with && would skip it.
bool SevenZipArchive::LoadMetadata() {
    bool detected = DetectFormat();
    bool listed = ReadItemNames();
    return detected && listed;
}

bool SevenZipArchive::DetectFormat() {
    try {
        zk::ComPtr<IStream> file = OpenReadStream(archivePath);
        if (!file) return false;
        // The current format goes first and its second entry is then erased, so no reader is tried
        // twice: with format zip, the order becomes zip, 7z, lzma86, lzma, cab. The loop stops
        // before index 0, which keeps the preferred entry.
        std::vector<ArchiveFormat> candidates = {format, kFormat7z, kFormatLzma86, kFormatLzma, kFormatCab, kFormatZip};
        for (size_t i = candidates.size(); i-- > 1;) {
            if (candidates[i] == format) {
                candidates.erase(candidates.begin() + i);
                break;
            }
        }
        if (candidates.size() == 6) candidates.erase(candidates.begin());  // not one of the five
        zk::ComPtr<ArchiveOpenCallback> callback = zk::MakeComObject<ArchiveOpenCallback>();
        if (!callback) return false;
        for (ArchiveFormat candidate : candidates) {
            // Set before the attempt, so that the candidate that opens is already in place on
            // return.
            format = candidate;
            zk::ComPtr<IInArchive> reader = CreateReader(candidate);
            if (!reader) continue;
            zk::ComPtr<InStreamWrapper> input = zk::MakeComObject<InStreamWrapper>(file);
            if (!input) continue;
            // All candidates share one IStream and therefore one file position, which an earlier
            // reader may have moved.
            input->Seek(0, STREAM_SEEK_SET, nullptr);
            const UInt64 startLimit = 0;  // the archive must start at offset 0
            HRESULT hr = reader->Open(input.get(), &startLimit, callback.get());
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
        zk::ComPtr<IStream> file = OpenReadStream(archivePath);
        if (!file) return false;
        zk::ComPtr<IInArchive> reader = CreateReader(format);
        zk::ComPtr<InStreamWrapper> input = zk::MakeComObject<InStreamWrapper>(std::move(file));
        zk::ComPtr<ArchiveOpenCallback> callback = zk::MakeComObject<ArchiveOpenCallback>();
        if (!reader || !input || !callback) return false;
        if (reader->Open(input.get(), nullptr, callback.get()) != S_OK) return false;
        UInt32 count = 0;
        if (reader->GetNumberOfItems(&count) != S_OK) return false;
        itemCount = count;
        itemNames.assign(count, std::wstring());
        for (UInt32 i = 0; i < count; ++i) {
            NWindows::NCOM::CPropVariant path;
            if (FAILED(reader->GetProperty(i, kpidPath, &path))) return false;
            // An item without a text path keeps its empty string, so positions in itemNames stay
            // equal to the archive's item indexes.
            if (path.vt == VT_BSTR && path.bstrVal) itemNames[i] = path.bstrVal;
        }
        reader->Close();
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::wstring> SevenZipArchive::ListItemNames() {
    // A failed load leaves metadataRead false: this call returns whatever itemNames holds, and the
    // next one tries again.
    if (!metadataRead) metadataRead = LoadMetadata();
    return itemNames;
}

HRESULT SevenZipExtractor::ExtractAll(const std::wstring& folder) { return ExtractAll(folder, nullptr); }

HRESULT SevenZipExtractor::ExtractAll(const std::wstring& folder, ExtractGuard* guard) {
    try {
        DetectFormat();  // after a failure the 7z reader reports why
        zk::ComPtr<IStream> file = OpenReadStream(archivePath);
        if (!file) return kArchiveUnreadable;
        zk::ComPtr<IInArchive> reader = CreateReader(format);
        if (!reader) return E_FAIL;
        zk::ComPtr<InStreamWrapper> input = zk::MakeComObject<InStreamWrapper>(std::move(file));
        zk::ComPtr<ArchiveOpenCallback> openCallback = zk::MakeComObject<ArchiveOpenCallback>();
        if (!input || !openCallback) return E_OUTOFMEMORY;
        // S_FALSE would pass a FAILED test although nothing was opened; Strictly turns it into
        // kArchiveFormatUnknown and hands real error codes on unchanged.
        HRESULT hr = Strictly(reader->Open(input.get(), nullptr, openCallback.get()), kArchiveFormatUnknown);
        if (hr != S_OK) return hr;
        zk::ComPtr<ArchiveExtractCallback> callback = zk::MakeComObject<ArchiveExtractCallback>(reader, folder, guard);
        if (!callback) return E_OUTOFMEMORY;
        // A null index list with 0xFFFFFFFF as its count asks 7-Zip for every item, and the 0
        // after it means extract rather than test.
        hr = Strictly(reader->Extract(nullptr, 0xFFFFFFFF, 0, callback.get()), E_FAIL);
        reader->Close();
        return hr;
    } catch (...) {
        // Any exception ends here, so this code does not prove that memory ran out.
        return E_OUTOFMEMORY;
    }
}
