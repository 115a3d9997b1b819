/*
 * Adapts IStream objects to the COM interfaces 7-Zip calls, with one class for reading and one for
 * writing. Each wrapper holds its own reference to the stream beneath, so its creator may release
 * theirs once it is built.
 */
#pragma once
// 7-Zip stream interfaces over the system's file streams (IStream). Nothing is buffered here.
#include "sevenzip_com.h"

// Both bases derive from IUnknown, so a cast to IUnknown* is ambiguous and must name one of them.
class InStreamWrapper final : public IInStream, public IStreamGetSize {
public:
    explicit InStreamWrapper(IStream* stream);  // adds its own reference
    virtual ~InStreamWrapper();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override;
    STDMETHOD_(ULONG, AddRef)() noexcept override;
    STDMETHOD_(ULONG, Release)() noexcept override;
    STDMETHOD(Read)(void* data, UInt32 size, UInt32* processed) noexcept override;
    STDMETHOD(Seek)(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept override;
    STDMETHOD(GetSize)(UInt64* size) noexcept override;

private:
    // Starts with no owner: take a reference before lending the object out, or a callee's AddRef
    // and Release pair runs the count 0, 1, 0 while the creator still uses it.
    LONG refs_ = 0;
    IStream* stream_;
};

class OutStreamWrapper final : public IOutStream {
public:
    explicit OutStreamWrapper(IStream* stream);  // adds its own reference
    virtual ~OutStreamWrapper();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override;
    STDMETHOD_(ULONG, AddRef)() noexcept override;
    STDMETHOD_(ULONG, Release)() noexcept override;
    STDMETHOD(Write)(const void* data, UInt32 size, UInt32* processed) noexcept override;
    STDMETHOD(Seek)(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept override;
    STDMETHOD(SetSize)(UInt64 newSize) noexcept override;

private:
    LONG refs_ = 0;
    // A raw pointer, so the reference added by the constructor has to be given back by hand.
    IStream* stream_;
};
