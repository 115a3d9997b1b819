#pragma once
// Decides where each item goes, replaces what is there, and applies times and attributes.
#include <string>

#include "extract_guard.h"
#include "sevenzip_com.h"

class ArchiveExtractCallback final : public IArchiveExtractCallback,
                                     public ICryptoGetTextPassword,
                                     public ICompressProgressInfo {
public:
    // Holds a reference to the reader. The guard (null for a plain extraction) must outlive the
    // callback.
    ArchiveExtractCallback(IInArchive* reader, const std::wstring& targetFolder, ExtractGuard* guard);
    virtual ~ArchiveExtractCallback();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override;
    STDMETHOD_(ULONG, AddRef)() noexcept override;
    STDMETHOD_(ULONG, Release)() noexcept override;
    STDMETHOD(SetTotal)(UInt64 total) noexcept override;
    STDMETHOD(SetCompleted)(const UInt64* completeValue) noexcept override;
    STDMETHOD(GetStream)(UInt32 index, ISequentialOutStream** outStream, Int32 askExtractMode) noexcept override;
    STDMETHOD(PrepareOperation)(Int32 askExtractMode) noexcept override;
    STDMETHOD(SetOperationResult)(Int32 opRes) noexcept override;
    STDMETHOD(CryptoGetTextPassword)(BSTR* password) noexcept override;
    STDMETHOD(SetRatioInfo)(const UInt64* inSize, const UInt64* outSize) noexcept override;

private:
    HRESULT ReadItem(UInt32 index);
    HRESULT PrepareFile(const std::wstring& relative, ISequentialOutStream** outStream);
    void ApplyTimesAndAttributes();

    template <class T>
    struct Optional {
        bool present = false;
        T value{};
    };

    LONG refs_ = 0;
    IInArchive* reader;
    std::wstring targetFolder;
    std::wstring itemPath;
    std::wstring targetPath;
    bool itemIsFolder = false;
    Optional<UInt32> attributes;
    Optional<FILETIME> writeTime;
    Optional<FILETIME> accessTime;
    Optional<FILETIME> creationTime;
    ExtractGuard* guard;
};
