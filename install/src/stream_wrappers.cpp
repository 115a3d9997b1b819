#include "stream_wrappers.h"

namespace {

// The end of both QueryInterface calls: found is null when the wrapper lacks the interface.
HRESULT HandOut(IUnknown* found, void** out) {
    if (!out) return E_POINTER;
    *out = found;
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}

template <class Wrapper>
ULONG DropRef(Wrapper* self, LONG& refs) {
    LONG n = InterlockedDecrement(&refs);
    if (n == 0) delete self;
    return static_cast<ULONG>(n);
}

HRESULT SeekStream(IStream* stream, Int64 offset, UInt32 origin, UInt64* newPosition) {
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER pos;
    pos.QuadPart = 0;
    HRESULT hr = stream->Seek(move, origin, &pos);
    if (newPosition) *newPosition = pos.QuadPart;
    return hr;
}

}  // namespace

InStreamWrapper::InStreamWrapper(IStream* stream) : stream_(stream) { stream_->AddRef(); }
InStreamWrapper::~InStreamWrapper() { stream_->Release(); }

STDMETHODIMP InStreamWrapper::QueryInterface(REFIID iid, void** out) noexcept {
    IUnknown* found = nullptr;
    if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream)
        found = static_cast<IInStream*>(this);
    else if (iid == IID_IStreamGetSize)
        found = static_cast<IStreamGetSize*>(this);
    return HandOut(found, out);
}
STDMETHODIMP_(ULONG) InStreamWrapper::AddRef() noexcept { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
STDMETHODIMP_(ULONG) InStreamWrapper::Release() noexcept { return DropRef(this, refs_); }

STDMETHODIMP InStreamWrapper::Read(void* data, UInt32 size, UInt32* processed) noexcept {
    ULONG got = 0;
    HRESULT hr = stream_->Read(data, size, &got);
    if (processed) *processed = got;
    return FAILED(hr) ? hr : S_OK;  // a short read (S_FALSE) is the end of the file, not a failure
}

STDMETHODIMP InStreamWrapper::Seek(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept {
    return SeekStream(stream_, offset, origin, newPosition);
}

STDMETHODIMP InStreamWrapper::GetSize(UInt64* size) noexcept {
    STATSTG st = {};
    HRESULT hr = stream_->Stat(&st, STATFLAG_NONAME);
    if (SUCCEEDED(hr) && size) *size = st.cbSize.QuadPart;
    return hr;
}

OutStreamWrapper::OutStreamWrapper(IStream* stream) : stream_(stream) { stream_->AddRef(); }
OutStreamWrapper::~OutStreamWrapper() { stream_->Release(); }

STDMETHODIMP OutStreamWrapper::QueryInterface(REFIID iid, void** out) noexcept {
    IUnknown* found = nullptr;
    if (iid == IID_IUnknown || iid == IID_ISequentialOutStream || iid == IID_IOutStream)
        found = static_cast<IOutStream*>(this);
    return HandOut(found, out);
}
STDMETHODIMP_(ULONG) OutStreamWrapper::AddRef() noexcept { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
STDMETHODIMP_(ULONG) OutStreamWrapper::Release() noexcept { return DropRef(this, refs_); }

STDMETHODIMP OutStreamWrapper::Write(const void* data, UInt32 size, UInt32* processed) noexcept {
    ULONG done = 0;
    HRESULT hr = stream_->Write(data, size, &done);
    if (processed) *processed = done;
    return hr;
}

STDMETHODIMP OutStreamWrapper::Seek(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept {
    return SeekStream(stream_, offset, origin, newPosition);
}

STDMETHODIMP OutStreamWrapper::SetSize(UInt64 newSize) noexcept {
    ULARGE_INTEGER size;
    size.QuadPart = newSize;
    return stream_->SetSize(size);
}
