#include "flush_queue.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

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

bool IsFile(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool FlushFileToDisk(const std::wstring& path) {
    DWORD error = 0;
    if (OpenAndFlush(path, &error)) return true;
    // A file that vanished since it was written (a scanner's quarantine) is not durable: the
    // installation must not commit without it.
    if (error != ERROR_ACCESS_DENIED) return false;
    // Flushing needs write access, which a read-only file refuses.
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_READONLY) || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    bool ok = OpenAndFlush(path, &error);
    SetFileAttributesW(path.c_str(), a);
    return ok;
}

bool FlushVolumeOf(const std::wstring& folder) {
    wchar_t root[MAX_PATH + 1] = {};
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(folder.c_str(), root, MAX_PATH) ||
        !GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH))
        return false;
    // "\\?\Volume{...}\" names the root folder; without the backslash it is the volume itself.
    std::wstring name = volume;
    if (!name.empty() && name.back() == L'\\') name.pop_back();
    const zk::KernelHandle h(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    return h && FlushFileBuffers(h.get());
}

bool FlushQueue::FlushAll(const std::wstring& folder, std::wstring* failed) {
    // The first file that did not reach the disk, when asked for.
    std::atomic<size_t> first{SIZE_MAX};
    auto note = [&](size_t i) {
        size_t none = SIZE_MAX;
        first.compare_exchange_strong(none, i);
    };
    if (!paths_.empty() && FlushVolumeOf(folder)) {
        // Everything is on disk, as it stood at the flush: each file must still be there.
        for (size_t i = 0; i < paths_.size() && first == SIZE_MAX; ++i)
            if (!IsFile(paths_[i])) note(i);
    } else {
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < paths_.size(); i = next++)
                if (!FlushFileToDisk(paths_[i])) note(i);
        };
        std::vector<std::thread> threads;
        try {
            for (size_t i = 1; i < kFlushThreads && i < paths_.size(); ++i) threads.emplace_back(work);
        } catch (...) {
            // Fewer threads: the calling thread takes what they would have.
        }
        work();
        for (std::thread& t : threads) t.join();
    }
    const bool ok = first == SIZE_MAX;
    if (!ok && failed) *failed = paths_[first];
    paths_.clear();
    return ok;
}
