/*
 * Flushes finished files on a few worker threads that share one queue. Add queues a path and wakes
 * a thread, Run takes paths until the queue is closed and empty, and Finish closes it, joins the
 * threads and returns the combined result. One failed flush makes that result false for good.
 */
#include "background_flush.h"

#include <windows.h>

#include "zkbase/handles.h"

namespace {

constexpr size_t kFlushThreads = 4;

bool OpenAndFlush(const std::wstring& path, DWORD* error) {
    const zk::KernelHandle h(CreateFileW(path.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    *error = h ? 0 : GetLastError();
    return h && FlushFileBuffers(h.get());
}

}  // namespace

bool FlushFileToDisk(const std::wstring& path) {
    DWORD error = 0;
    if (OpenAndFlush(path, &error)) return true;
    if (error == ERROR_FILE_NOT_FOUND) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    // Flushing needs write access, which a read-only file refuses.
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_READONLY) || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    bool ok = OpenAndFlush(path, &error);
    // The read-only attribute is put back whether or not the flush worked.
    SetFileAttributesW(path.c_str(), a);
    return ok;
}

BackgroundFlush::BackgroundFlush() {
    try {
        // The threads use the mutex, queue and flags at once; threads_ is declared last, so those
        // already exist.
        threads_.reserve(kFlushThreads);
        for (size_t i = 0; i < kFlushThreads; ++i) threads_.emplace_back(&BackgroundFlush::Run, this);
    } catch (...) {
        // Fewer threads (or none: Add then flushes on the caller's thread).
    }
}

BackgroundFlush::~BackgroundFlush() { Finish(); }

void BackgroundFlush::Add(const std::wstring& path) {
    if (threads_.empty()) {
        if (!FlushFileToDisk(path)) ok_ = false;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(path);
    }
    wake_.notify_one();
}

bool BackgroundFlush::Finish() {
    if (!threads_.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock, so that a thread about to wait cannot miss the change.
            closing_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        // Makes a second Finish, such as the destructor's, return the same result without joining
        // again.
        threads_.clear();
    }
    return ok_;
}

void BackgroundFlush::Run() {
    for (;;) {
        std::wstring path;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            // An empty queue here means closing, so queued files are still flushed before the
            // thread ends.
            if (queue_.empty()) return;
            path = std::move(queue_.front());
            queue_.pop_front();
        }
        bool flushed = FlushFileToDisk(path);
        if (!flushed) {
            std::lock_guard<std::mutex> lock(mutex_);
            ok_ = false;
        }
    }
}
