#pragma once
// Decides where each item goes, replaces what is there, and applies times and attributes.
#include <string>

#include <memory>

#include "extract_guard.h"
#include "write_digest.h"
#include "sevenzip_com.h"
#include "zkbase/com.h"

class ArchiveExtractCallback final
    : public zk::ComObject<IArchiveExtractCallback, ICryptoGetTextPassword, ICompressProgressInfo> {
public:
    // The guard (null for a plain extraction) must outlive the callback.
    ArchiveExtractCallback(zk::ComPtr<IInArchive> reader, const std::wstring& targetFolder, ExtractGuard* guard);

    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override {
        return Answer(iid, out,
                      {{IID_IArchiveExtractCallback, static_cast<IArchiveExtractCallback*>(this)},
                       {IID_ICryptoGetTextPassword, static_cast<ICryptoGetTextPassword*>(this)},
                       {IID_ICompressProgressInfo, static_cast<ICompressProgressInfo*>(this)}});
    }
    // 7-Zip's count of the bytes unpacked, for the installation's progress.
    STDMETHOD(SetTotal)(UInt64 total) noexcept override {
        unpackTotal = total;
        return S_OK;
    }
    STDMETHOD(SetCompleted)(const UInt64* done) noexcept override {
        if (guard && done) guard->Extracted(*done, unpackTotal);
        return S_OK;
    }
    STDMETHOD(GetStream)(UInt32 index, ISequentialOutStream** outStream, Int32 askExtractMode) noexcept override;
    STDMETHOD(PrepareOperation)(Int32) noexcept override { return S_OK; }
    STDMETHOD(SetOperationResult)(Int32 opRes) noexcept override;
    // No password support: encrypted items are refused.
    STDMETHOD(CryptoGetTextPassword)(BSTR*) noexcept override { return E_ABORT; }
    STDMETHOD(SetRatioInfo)(const UInt64*, const UInt64*) noexcept override { return S_OK; }

private:
    HRESULT ReadItem(UInt32 index);
    HRESULT PrepareFile(const std::wstring& relative, ISequentialOutStream** outStream);
    void ApplyTimesAndAttributes();

    template <class T>
    struct Optional {
        bool present = false;
        T value{};
    };

    zk::ComPtr<IInArchive> reader;
    std::wstring targetFolder;
    std::wstring itemPath;
    std::wstring targetPath;
    bool itemIsFolder = false;
    Optional<UInt32> attributes;
    Optional<FILETIME> writeTime;
    Optional<FILETIME> accessTime;
    Optional<FILETIME> creationTime;
    Optional<UInt64> size;  // the item's size as the archive states it
    ExtractGuard* guard;
    UInt64 unpackTotal = 0;
    std::shared_ptr<WriteDigest> digest;  // of the file being written, when the guard wants it
};
