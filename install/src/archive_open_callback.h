#pragma once
// Callback for opening an archive: no progress, and no password (encrypted headers fail).
#include "sevenzip_com.h"

class ArchiveOpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword {
public:
    ArchiveOpenCallback() = default;
    virtual ~ArchiveOpenCallback() = default;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override;
    STDMETHOD_(ULONG, AddRef)() noexcept override;
    STDMETHOD_(ULONG, Release)() noexcept override;
    STDMETHOD(SetTotal)(const UInt64* files, const UInt64* bytes) noexcept override;
    STDMETHOD(SetCompleted)(const UInt64* files, const UInt64* bytes) noexcept override;
    STDMETHOD(CryptoGetTextPassword)(BSTR* password) noexcept override;

private:
    LONG refs_ = 0;
};
