#include "arriving_archive.h"

#include <algorithm>
#include <chrono>

#include "zkbase/last_error.h"

namespace {

// A read waits in slices this long, so that a player who leaves is seen.
const uint32_t kWaitSliceMs = 100;

}  // namespace

ArrivingArchive::ArrivingArchive(std::wstring path, uint64_t size, std::function<bool()> stopped)
    : path_(std::move(path)),
      size_(size),
      stopped_(std::move(stopped)),
      stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void ArrivingArchive::Abandon() {
    abandoned_.store(true);
    if (stopEvent_) SetEvent(stopEvent_.get());
}

bool ArrivingArchive::Stopped() const {
    if (!abandoned_.load() && !(stopped_ && stopped_())) return false;
    if (stopEvent_) SetEvent(stopEvent_.get());
    return true;
}

void ArrivingArchive::Missing(const std::vector<ByteSpan>& missing) {
    std::lock_guard<std::mutex> hold(lock_);
    if (state_ != State::kArriving) return;
    // Everything between the missing spans is in the file; once there, it stays (until a restart).
    uint64_t at = 0;
    const uint64_t before = present_.Bytes();
    for (const ByteSpan& m : missing) {
        const uint64_t begin = std::min(m.begin, size_);
        if (begin > at) present_.Add({at, begin});
        at = std::max(at, std::min(m.end, size_));
    }
    if (at < size_) present_.Add({at, size_});
    if (present_.Bytes() != before) {
        ++generation_;
        changed_.notify_all();
    }
}

void ArrivingArchive::Restarting() {
    std::lock_guard<std::mutex> hold(lock_);
    restarted_ = true;
    if (state_ == State::kArriving) state_ = State::kVoid;
    file_.reset();  // the download may then cut or replace the file
    ++generation_;
    changed_.notify_all();
}

void ArrivingArchive::End(bool whole) {
    std::lock_guard<std::mutex> hold(lock_);
    if (state_ == State::kArriving) state_ = whole ? State::kWhole : State::kFailed;
    ++generation_;
    changed_.notify_all();
}

HRESULT ArrivingArchive::EndedLocked() const {
    if (state_ == State::kVoid || state_ == State::kFailed) return E_FAIL;
    if (Stopped()) return E_ABORT;
    return S_OK;
}

bool ArrivingArchive::Has(ByteSpan span) const {
    std::lock_guard<std::mutex> hold(lock_);
    return state_ != State::kVoid && present_.Covers(span);
}

bool ArrivingArchive::Restarted() const {
    std::lock_guard<std::mutex> hold(lock_);
    return restarted_;
}

uint64_t ArrivingArchive::Present() const {
    std::lock_guard<std::mutex> hold(lock_);
    return present_.Bytes();
}

void ArrivingArchive::CloseFile() {
    std::lock_guard<std::mutex> hold(lock_);
    file_.reset();
}

bool ArrivingArchive::WaitForMore(uint32_t ms) {
    std::unique_lock<std::mutex> hold(lock_);
    if (state_ != State::kArriving || EndedLocked() != S_OK) return false;
    const uint64_t seen = generation_;
    changed_.wait_for(hold, std::chrono::milliseconds(std::min(ms, kWaitSliceMs)),
                      [&] { return generation_ != seen; });
    return EndedLocked() == S_OK;
}

bool ArrivingArchive::Whole() {
    std::unique_lock<std::mutex> hold(lock_);
    while (state_ == State::kArriving && !Stopped())
        changed_.wait_for(hold, std::chrono::milliseconds(kWaitSliceMs));
    return state_ == State::kWhole && !restarted_ && !Stopped();
}

HRESULT ArrivingArchive::ReadAt(uint64_t pos, void* data, uint32_t size, uint32_t* got) {
    *got = 0;
    if (pos >= size_ || size == 0) return S_OK;
    if (size > size_ - pos) size = static_cast<uint32_t>(size_ - pos);
    const ByteSpan want{pos, pos + size};
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        const HRESULT ended = EndedLocked();
        if (ended != S_OK) return ended;
        if (present_.Covers(want)) break;
        if (state_ == State::kWhole) return E_FAIL;  // never brought: not to be read
        changed_.wait_for(hold, std::chrono::milliseconds(kWaitSliceMs));
    }
    // The download writes through a handle of its own; this one only reads, and lets it be cut,
    // written and deleted.
    if (!file_) {
        file_.reset(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) return zk::LastErrorFailure();
    }
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD read = 0;
    if (!ReadFile(file_.get(), data, size, &read, &at)) return zk::LastErrorFailure();
    // Fewer bytes than asked for were never written there: not this archive's.
    if (read != size) return E_FAIL;
    *got = read;
    return S_OK;
}
