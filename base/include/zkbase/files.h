#pragma once
// Facts about files on disk, and the two ways the installation's small records are kept.
#include <stdint.h>

#include <optional>
#include <string>

namespace zk {

// Size of a plain file; nothing when the path is missing, unreadable or a folder.
std::optional<uint64_t> PlainFileSize(const std::wstring& path);

// The whole content of a plain file of at most maxBytes bytes; nothing when it is missing,
// larger, or cannot be read in full.
std::optional<std::string> ReadSmallFile(const std::wstring& path, uint64_t maxBytes);

// Replaces the file at path with bytes so that a crash or a power cut at any moment leaves
// either the old content or the new one: written to staging (created new, never through a link
// or a file planted there), flushed, then renamed over path (a link there is replaced as the
// link, a folder fails it) with write-through. On failure the staging file goes and path is as
// it was.
bool ReplaceFileDurably(const std::wstring& path, const std::wstring& staging, const std::string& bytes);

}  // namespace zk
