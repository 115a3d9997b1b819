/*
 * Reads a file's size from its attributes without opening it, joining two 32-bit halves so sizes
 * past 4 GB survive.
 */
#include "zkbase/files.h"

#include <windows.h>

namespace zk {

std::optional<uint64_t> PlainFileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

}  // namespace zk
