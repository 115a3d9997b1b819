#pragma once
// The build an installation must end as, from the publisher's signed file list: every file of the
// build with its size and SHA-256. The list is UTF-8 JSON:
//   {"Version":"1.0.2.0","Files":[{"Path":"data/a.pak","Size":123,"Sha256":"<64 hex>",
//     "Chunks":{"Size":456,"Sha256":"<64 hex>"}},...]}
// Chunks (optional) names the file's chunk list, chunks/<Sha256>.list beside the list
// (install/src/build/chunks/chunk_list.h).
#include <cstdint>
#include <string>
#include <vector>

struct BuildFile {
    std::wstring path;   // relative, '\\' as separator
    uint64_t size = 0;
    std::string sha256;  // 64 lowercase hex digits
    uint64_t chunksSize = 0;    // the chunk list's length; 0: none
    std::string chunksSha256;   // and its SHA-256
};

struct BuildList {
    std::wstring version;
    std::vector<BuildFile> files;
};

// A file of the installation as measured: path, size, last-write time and SHA-256, and what the
// file system says of the file that a program cannot set back: which file it is (volume and
// file index) and when its data or attributes last changed. What the index of the installed
// build holds for each of its files, and what a comparison of the installation with a list found.
struct IndexEntry {
    std::wstring path;  // relative, '\\' as separator
    uint64_t size = 0;
    uint64_t writeTime = 0;  // FILETIME as one number
    std::string sha256;
    uint64_t changeTime = 0;  // FILETIME as one number: any write or rewrite moves it
    uint64_t fileId = 0;      // the file's index on its volume: a file put in its place has another
    uint32_t volume = 0;      // the volume's serial number
};

// The largest list a launcher fetches.
constexpr uint64_t kMaxBuildListBytes = 64u << 20;

// False for anything but a list of that shape: members of other types, a path that leaves the
// folder or that Windows cannot hold, a path listed twice (without regard to case), a digest that
// is not 64 hex digits. No Windows API (the publisher's tool compiles it, with its own path key).
bool ParseBuildList(const std::string& bytes, BuildList* out);
