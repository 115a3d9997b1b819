/*
 * Accompanies 7-Zip while it opens an archive, ignoring progress and giving no password. The
 * object counts its own references and deletes itself with the last one, so it must be created
 * with new.
 */
#include "archive_open_callback.h"

STDMETHODIMP ArchiveOpenCallback::QueryInterface(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through one fixed base, as COM requires the same pointer each time.
    if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback)
        *out = static_cast<IArchiveOpenCallback*>(this);
    else if (iid == IID_ICryptoGetTextPassword)
        *out = static_cast<ICryptoGetTextPassword*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) ArchiveOpenCallback::AddRef() noexcept {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}
STDMETHODIMP_(ULONG) ArchiveOpenCallback::Release() noexcept {
    LONG n = InterlockedDecrement(&refs_);
    // After the delete only the local n may be used.
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}
STDMETHODIMP ArchiveOpenCallback::SetTotal(const UInt64*, const UInt64*) noexcept { return S_OK; }
STDMETHODIMP ArchiveOpenCallback::SetCompleted(const UInt64*, const UInt64*) noexcept { return S_OK; }
// No password support: encrypted archives are refused.
STDMETHODIMP ArchiveOpenCallback::CryptoGetTextPassword(BSTR*) noexcept { return E_ABORT; }
