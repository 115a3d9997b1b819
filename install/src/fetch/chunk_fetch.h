#pragma once
// Getting a publication's chunk data from the update server: a file's chunk list whole (checked
// against what the signed file list names), and ranges of a pack. Packs are named by the SHA-256
// of their bytes and never change, so a pack's validator is only what the ranged requests must
// carry: a one-byte request for its last byte learns it (and that the server serves ranges of
// exactly that length).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chunk_list.h"

// What the fetches cost on the wire, for the debug line and the tests.
struct ChunkFetchStats {
    uint64_t bytes = 0;
    uint32_t requests = 0;
    uint32_t connections = 0;
};

// The resource at url (https) into out: exactly size bytes with this SHA-256 (hex), through a
// file of the installation's own under folder (ending with a backslash) that goes again.
// rc: zk_net's result.
bool FetchCheckedBytes(const std::wstring& url, const std::wstring& folder, uint64_t size, const std::string& sha256,
                       std::string* out, int32_t* rc, ChunkFetchStats* stats);

struct PackSpan {
    uint64_t offset = 0;
    uint64_t length = 0;
};

enum class PackFetch { kDone, kFailed, kStopped };

// Fetches the spans (ascending, not overlapping, within the pack) of the pack at url, of size
// bytes, over several connections when they are large. arrived gets each span's index and
// bytes once it is in full (in index order); returning false stops the fetch (kStopped).
// progress (may be empty) gets (bytes arrived, bytes of the spans). A body that stops early is
// asked for again from the first span not in, up to 3 more times. The bytes land in a sparse
// file under folder (kChunkPackName) that goes again.
PackFetch FetchPackSpans(const std::wstring& url, uint64_t size, const std::wstring& folder,
                         const std::vector<PackSpan>& spans,
                         const std::function<bool(size_t index, const uint8_t* data, size_t n)>& arrived,
                         const std::function<void(uint64_t, uint64_t)>& progress, ChunkFetchStats* stats);

// The URL of a name below the folder of the list's URL (chunks/<hex>.list, chunks/<hex>.pack).
std::wstring ChunkUrl(const std::wstring& listUrl, const std::wstring& name);
