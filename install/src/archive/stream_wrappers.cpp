/*
 * Passes 7-Zip's stream calls on to an IStream or an ArchiveSource. Input from a source keeps its
 * own position, since ReadAt takes an explicit offset. Output is held to the item's size limit and
 * fed to the digest, which holds only for a file written front to back, so a real seek or a resize
 * invalidates it.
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
    // STATFLAG_NONAME spares the name, which would otherwise have to be freed here.
    HRESULT hr = stream_->Stat(&st, STATFLAG_NONAME);
    if (SUCCEEDED(hr) && size) *size = st.cbSize.QuadPart;
    return hr;
}

STDMETHODIMP SourceInStream::Read(void* data, UInt32 size, UInt32* processed) noexcept {
    if (processed) *processed = 0;
    const uint64_t total = source_->Size();
    if (pos_ >= total || size == 0) return S_OK;
    // With 100 bytes in total and pos_ at 90, a request for 64 becomes 10. The check above keeps
    // the subtraction from wrapping.
    if (size > total - pos_) size = static_cast<UInt32>(total - pos_);
    uint32_t got = 0;
    const HRESULT hr = source_->ReadAt(pos_, data, size, &got);
    if (FAILED(hr)) return hr;
    pos_ += got;
    if (processed) *processed = got;
    return S_OK;
}

STDMETHODIMP SourceInStream::Seek(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept {
    int64_t base;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(pos_); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(source_->Size()); break;
    default: return STG_E_INVALIDFUNCTION;
    }
    // From base 10, an offset of -10 reaches 0 and -11 is refused. Positions past the end are
    // accepted; Read then returns no bytes.
    if (offset < 0 && -offset > base) return HRESULT_WIN32_ERROR_NEGATIVE_SEEK;
    pos_ = static_cast<uint64_t>(base + offset);
    if (newPosition) *newPosition = pos_;
    return S_OK;
}

STDMETHODIMP SourceInStream::GetSize(UInt64* size) noexcept {
    if (size) *size = source_->Size();
    return S_OK;
}

STDMETHODIMP OutStreamWrapper::Write(const void* data, UInt32 size, UInt32* processed) noexcept {
    if (processed) *processed = 0;
    // Comparing with the remainder avoids overflow in pos_ + size. With limit 100 and position 90,
    // 10 bytes pass and 11 are refused.
    if (pos_ > limit_ || size > limit_ - pos_) return kItemTooLarge;
    ULONG done = 0;
    HRESULT hr = stream_->Write(data, size, &done);
    if (processed) *processed = done;
    // Counts what the stream took, even if it reports a failure.
    pos_ += done;
    if (digest_) digest_->Add(data, done);
    return hr;
}

STDMETHODIMP OutStreamWrapper::Seek(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept {
    // Moving by 0 from the current position only asks where the stream is, so the digest survives.
    if (digest_ && !(offset == 0 && origin == STREAM_SEEK_CUR)) digest_->Invalidate();
    UInt64 at = 0;
    const HRESULT hr = SeekStream(stream_.get(), offset, origin, &at);
    if (SUCCEEDED(hr)) pos_ = at;
    if (newPosition) *newPosition = at;
    return hr;
}

STDMETHODIMP OutStreamWrapper::SetSize(UInt64 newSize) noexcept {
    if (newSize > limit_) return kItemTooLarge;
    ULARGE_INTEGER size;
    size.QuadPart = newSize;
    if (digest_) digest_->Invalidate();
    return stream_->SetSize(size);
}
