#pragma once
// Callback for opening an archive: no progress, and no password (encrypted headers fail).
#include "sevenzip_com.h"
#include "zkbase/com.h"

class ArchiveOpenCallback final : public zk::ComObject<IArchiveOpenCallback, ICryptoGetTextPassword> {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override {
        return Answer(iid, out,
                      {{IID_IArchiveOpenCallback, static_cast<IArchiveOpenCallback*>(this)},
                       {IID_ICryptoGetTextPassword, static_cast<ICryptoGetTextPassword*>(this)}});
    }
    STDMETHOD(SetTotal)(const UInt64*, const UInt64*) noexcept override { return S_OK; }
    STDMETHOD(SetCompleted)(const UInt64*, const UInt64*) noexcept override { return S_OK; }
    // No password support: encrypted archives are refused.
    STDMETHOD(CryptoGetTextPassword)(BSTR*) noexcept override { return E_ABORT; }
};
