/*
 * Answers a file's size, reads a whole file into memory under a cap, and replaces a file's
 * contents through a rename. The two readers report failure as nullopt, the writer as false. The
 * replacement writes and flushes a staging file, lets its handle go at the end of the inner scope,
 * and only then renames it over the target, so a failed write leaves the old file in place.
 */
#include "zkbase/files.h"

#include <windows.h>

#include "zkbase/entries.h"
#include "zkbase/handles.h"

namespace zk {

std::optional<uint64_t> PlainFileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // Widened before the shift: a high half of 1 and a low half of 0 give 4294967296.
    return (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

std::optional<std::string> ReadSmallFile(const std::wstring& path, uint64_t maxBytes) {
    const KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    // Checked before the allocation; the SIZE_MAX / 2 bound keeps the cast to size_t from cutting
    // the size in a 32-bit build.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > maxBytes || static_cast<uint64_t>(size.QuadPart) > SIZE_MAX / 2)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const size_t left = bytes.size() - done;
        const DWORD want = static_cast<DWORD>(left > (1u << 20) ? (1u << 20) : left);
        // No bytes before the measured size is a failure, which also keeps the loop from spinning.
        if (!ReadFile(file.get(), &bytes[done], want, &got, nullptr) || got == 0) return std::nullopt;
        done += got;
    }
    return bytes;
}

bool ReplaceFileDurably(const std::wstring& path, const std::wstring& staging, const std::string& bytes) {
    bool ok;
    {
        // Created new: whatever stood at the staging name (a link planted there) is never written through.
        const KernelHandle file = CreateOwnFile(staging, GENERIC_WRITE, 0);
        ok = static_cast<bool>(file);
        size_t done = 0;
        while (ok && done < bytes.size()) {
            DWORD wrote = 0;
            const size_t left = bytes.size() - done;
            const DWORD want = static_cast<DWORD>(left > (1u << 20) ? (1u << 20) : left);
            ok = WriteFile(file.get(), bytes.data() + done, want, &wrote, nullptr) && wrote > 0;
            done += wrote;
        }
        // Flushed before the rename, so the final name does not come to stand for data still in
        // the cache.
        ok = ok && FlushFileBuffers(file.get());
        if (!file) return false;  // what stands there is not ours to remove
    }
    // A link at path is replaced as the link; a folder there fails the rename.
    ok = ok && RenameEntry(staging, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) RemoveEntry(staging, true);
    return ok;
}

}  // namespace zk
