#pragma once
// What the update manifest says the archive is: its length in bytes and its SHA-256 as 64
// lowercase hex digits. Either may be absent (then it is not checked).
#include <cstdint>
#include <optional>
#include <string>

struct ExpectedArchive {
    std::optional<uint64_t> Size;
    std::string Sha256;
};
