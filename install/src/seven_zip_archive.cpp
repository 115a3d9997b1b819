#include "seven_zip_archive.h"

#include "archive_extract_callback.h"
#include "archive_open_callback.h"
#include "com_ptr.h"
#include "fs_helpers.h"
#include "stream_wrappers.h"

namespace {

// A fresh 7-Zip input stream over a system stream, with one reference for the caller.
ComPtr<IInStream> WrapInput(IStream* file) {
    InStreamWrapper* w = new InStreamWrapper(file);
    w->AddRef();
    return ComPtr<IInStream>(w);
}

ComPtr<IArchiveOpenCallback> NewOpenCallback() {
    ArchiveOpenCallback* cb = new ArchiveOpenCallback();
    cb->AddRef();
    return ComPtr<IArchiveOpenCallback>(cb);
}

}  // namespace

bool SevenZipArchive::SetArchivePath(const std::wstring& path) {
    archivePath = path;
    return true;
}

bool SevenZipArchive::LoadMetadata() {
    bool detected = DetectFormat();
    bool listed = ReadItemNames();
    return detected && listed;
}

bool SevenZipArchive::DetectFormat() {
    try {
        ComPtr<IStream> file(OpenReadStream(archivePath));
        if (!file) return false;
        std::vector<ArchiveFormat> candidates = {format, kFormat7z, kFormatLzma86, kFormatLzma, kFormatCab, kFormatZip};
        for (size_t i = candidates.size(); i-- > 1;) {
            if (candidates[i] == format) {
                candidates.erase(candidates.begin() + i);
                break;
            }
        }
        if (candidates.size() == 6) candidates.erase(candidates.begin());  // not one of the five
        ComPtr<IArchiveOpenCallback> callback = NewOpenCallback();
        for (ArchiveFormat candidate : candidates) {
            format = candidate;
            ComPtr<IInArchive> reader(CreateReader(candidate));
            if (!reader) continue;
            ComPtr<IInStream> input = WrapInput(file.get());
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
        ComPtr<IStream> file(OpenReadStream(archivePath));
        if (!file) return false;
        ComPtr<IInArchive> reader(CreateReader(format));
        if (!reader) return false;
        ComPtr<IInStream> input = WrapInput(file.get());
        ComPtr<IArchiveOpenCallback> callback = NewOpenCallback();
        if (reader->Open(input.get(), nullptr, callback.get()) != S_OK) return false;
        UInt32 count = 0;
        if (reader->GetNumberOfItems(&count) != S_OK) return false;
        itemCount = count;
        itemNames.assign(count, std::wstring());
        for (UInt32 i = 0; i < count; ++i) {
            NWindows::NCOM::CPropVariant size, path;
            if (FAILED(reader->GetProperty(i, kpidSize, &size))) return false;
            if (FAILED(reader->GetProperty(i, kpidPath, &path))) return false;
            if (path.vt == VT_BSTR && path.bstrVal) itemNames[i] = path.bstrVal;
        }
        reader->Close();
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::wstring> SevenZipArchive::ListItemNames() {
    if (!metadataRead) metadataRead = LoadMetadata();
    return itemNames;
}

int32_t SevenZipExtractor::ExtractAll(const std::wstring& folder) { return ExtractAll(folder, nullptr); }

int32_t SevenZipExtractor::ExtractAll(const std::wstring& folder, ExtractGuard* guard) {
    try {
        DetectFormat();  // after a failure the 7z reader reports why
        ComPtr<IStream> file(OpenReadStream(archivePath));
        if (!file) return 110;
        ComPtr<IInArchive> reader(CreateReader(format));
        if (!reader) return E_FAIL;
        ComPtr<IInStream> input = WrapInput(file.get());
        ComPtr<IArchiveOpenCallback> openCallback = NewOpenCallback();
        HRESULT hr = reader->Open(input.get(), nullptr, openCallback.get());
        if (hr != S_OK) return hr;  // S_FALSE: no reader accepts the file
        ArchiveExtractCallback* cb = new ArchiveExtractCallback(reader.get(), folder, guard);
        cb->AddRef();
        ComPtr<IArchiveExtractCallback> callback(cb);
        hr = reader->Extract(nullptr, 0xFFFFFFFF, 0, callback.get());
        reader->Close();
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
