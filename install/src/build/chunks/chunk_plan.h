#pragma once
// Which chunks an update fetches, and in which requests: every chunk of the wanted files that is
// not at hand, each once however many files hold it, as ranges on the packs, neighbours in one
// pack joined into one request.
#include <cstdint>
#include <functional>
#include <vector>

#include "chunk_list.h"

namespace chunks {

struct WantedChunk {
    Digest digest{};
    uint32_t length = 0;
    uint64_t offset = 0;  // of its packed bytes in the pack
    uint32_t packed = 0;
};

// One request: bytes [offset, offset + length) of a pack, holding chunks in pack order (and the
// gaps between them, at most the join distance each).
struct FetchRange {
    PackRef pack;
    uint64_t offset = 0;
    uint64_t length = 0;
    std::vector<WantedChunk> chunks;
};

struct FetchPlan {
    std::vector<FetchRange> ranges;
    uint64_t chunk_bytes = 0;  // packed bytes of the chunks fetched
    uint64_t range_bytes = 0;  // bytes requested (the chunks and the gaps joined in)
};

// have: whether a chunk's bytes are at hand already. Chunks closer than join_gap in one pack
// share a request; a request grows to max_range at most (unless one chunk is longer).
FetchPlan PlanFetch(const std::vector<const ChunkList*>& lists, const std::function<bool(const Digest&)>& have,
                    uint64_t join_gap, uint64_t max_range);

}  // namespace chunks
