#pragma once
// Facts about files on disk.
#include <stdint.h>

#include <optional>
#include <string>

namespace zk {

// Size of a plain file; nothing when the path is missing, unreadable or a folder.
std::optional<uint64_t> PlainFileSize(const std::wstring& path);

}  // namespace zk
