#pragma once
// The check of a downloaded archive against what the manifest says it is.
#include <cstdint>
#include <optional>
#include <string>

// True when the file at path is size bytes long (when size is given) and its SHA-256 is
// sha256hex (64 lowercase hex digits, as UpdateManifest holds it; empty: not checked). The
// length is checked first, so a file of the wrong length is never read. With neither given,
// true. A file that cannot be opened or read gives false. The caller deletes a file that fails.
bool ArchiveMatches(const std::wstring& path, std::optional<uint64_t> size, const std::string& sha256hex);
