#pragma once
// 7-Zip stream interfaces over the system's file streams (IStream). Nothing is buffered here.
#include <memory>

#include "archive_source.h"
#include "sevenzip_com.h"
#include "write_digest.h"
#include "zkbase/com.h"

// What 7-Zip asks an input stream for.
class InStreamObject : public zk::ComObject<IInStream, IStreamGetSize> {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override {
        return Answer(iid, out,
                      {{IID_IInStream, static_cast<IInStream*>(this)},
                       {IID_ISequentialInStream, static_cast<IInStream*>(this)},
                       {IID_IStreamGetSize, static_cast<IStreamGetSize*>(this)}});
    }
};

class InStreamWrapper final : public InStreamObject {
public:
    explicit InStreamWrapper(zk::ComPtr<IStream> stream) noexcept : stream_(std::move(stream)) {}

    STDMETHOD(Read)(void* data, UInt32 size, UInt32* processed) noexcept override;
    STDMETHOD(Seek)(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept override;
    STDMETHOD(GetSize)(UInt64* size) noexcept override;

private:
    zk::ComPtr<IStream> stream_;
};

// 7-Zip's input stream over an ArchiveSource, with a position of its own.
class SourceInStream final : public InStreamObject {
public:
    explicit SourceInStream(std::shared_ptr<ArchiveSource> source) noexcept : source_(std::move(source)) {}

    STDMETHOD(Read)(void* data, UInt32 size, UInt32* processed) noexcept override;
    STDMETHOD(Seek)(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept override;
    STDMETHOD(GetSize)(UInt64* size) noexcept override;

private:
    std::shared_ptr<ArchiveSource> source_;
    uint64_t pos_ = 0;
};

// What a write past an item's size answers: nothing of it is written.
inline const HRESULT kItemTooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);

class OutStreamWrapper final : public zk::ComObject<IOutStream> {
public:
    // digest (may be null) is fed every byte written, in order. Nothing is ever written past
    // limit bytes: such a write fails whole (kItemTooLarge), as the item's file then could not
    // be what its size says.
    explicit OutStreamWrapper(zk::ComPtr<IStream> stream, std::shared_ptr<WriteDigest> digest = nullptr,
                              uint64_t limit = UINT64_MAX) noexcept
        : stream_(std::move(stream)), digest_(std::move(digest)), limit_(limit) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override {
        return Answer(iid, out,
                      {{IID_IOutStream, static_cast<IOutStream*>(this)},
                       {IID_ISequentialOutStream, static_cast<IOutStream*>(this)}});
    }
    STDMETHOD(Write)(const void* data, UInt32 size, UInt32* processed) noexcept override;
    STDMETHOD(Seek)(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept override;
    STDMETHOD(SetSize)(UInt64 newSize) noexcept override;

private:
    zk::ComPtr<IStream> stream_;
    std::shared_ptr<WriteDigest> digest_;
    uint64_t limit_;
    uint64_t pos_ = 0;
};
