/*
 * Forwards 7-Zip's stream calls to a system IStream, converting integer types and result codes on
 * the way. On the output side the digest follows the bytes as they are written, and a call that
 * could break their sequence invalidates it.
 */
#include "stream_wrappers.h"

namespace {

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

STDMETHODIMP InStreamWrapper::Read(void* data, UInt32 size, UInt32* processed) noexcept {
    ULONG got = 0;
    HRESULT hr = stream_->Read(data, size, &got);
    if (processed) *processed = got;
    return FAILED(hr) ? hr : S_OK;  // a short read (S_FALSE) is the end of the file, not a failure
}

STDMETHODIMP InStreamWrapper::Seek(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept {
    return SeekStream(stream_.get(), offset, origin, newPosition);
}

STDMETHODIMP InStreamWrapper::GetSize(UInt64* size) noexcept {
    STATSTG st = {};
    // STATFLAG_NONAME leaves out the file name, which Stat would otherwise allocate for the caller
    // to free.
    HRESULT hr = stream_->Stat(&st, STATFLAG_NONAME);
    if (SUCCEEDED(hr) && size) *size = st.cbSize.QuadPart;
    return hr;
}

STDMETHODIMP OutStreamWrapper::Write(const void* data, UInt32 size, UInt32* processed) noexcept {
    ULONG done = 0;
    HRESULT hr = stream_->Write(data, size, &done);
    if (processed) *processed = done;
    // Takes done, not size: if 60 of 100 bytes were written, the digest must cover those 60 alone.
    if (digest_) digest_->Add(data, done);
    return hr;
}

STDMETHODIMP OutStreamWrapper::Seek(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept {
    // Moving by 0 from the current position only asks where the stream stands, so the digest stays
    // valid.
    if (digest_ && !(offset == 0 && origin == STREAM_SEEK_CUR)) digest_->Invalidate();
    return SeekStream(stream_.get(), offset, origin, newPosition);
}

STDMETHODIMP OutStreamWrapper::SetSize(UInt64 newSize) noexcept {
    ULARGE_INTEGER size;
    size.QuadPart = newSize;
    if (digest_) digest_->Invalidate();
    return stream_->SetSize(size);
}
