#pragma once
// A file put together from its chunk list, front to back: each chunk from where it is at hand
// (the installed files, chunks fetched earlier) or else from what was fetched, every chunk's
// digest and then the whole file's SHA-256 checked before it counts as assembled.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "chunk_list.h"

namespace chunks {

// Fills out (ref.length bytes) with the chunk's bytes, or false when they are not to be had
// there. What a source gives is checked here, so a damaged source costs only a fallback.
using ChunkSource = std::function<bool(const ChunkRef& ref, uint8_t* out)>;
// Chunk i's bytes already found to have its digest, or null: tried first.
using CheckedSource = std::function<const uint8_t*(size_t i)>;
// Writes the next bytes of the new file.
using WriteFn = std::function<bool(const uint8_t* data, size_t n)>;

enum class Assembly {
    kDone,
    kMissing,      // a chunk neither source gave right (chunk: which)
    kWriteFailed,  // chunk: the one being written
    kMismatch,     // every chunk right, the whole file not the listed SHA-256
};

struct AssemblyResult {
    Assembly result = Assembly::kDone;
    size_t chunk = 0;
    uint64_t from_hand = 0, from_fetched = 0;  // bytes taken from each source
};

// Tries checked, then at_hand, then fetched (either may be null) for each chunk. file_sha256 null: the whole
// file's SHA-256 is the caller's to check (the installation digests what it writes, on a thread
// of its own), and kMismatch never comes.
AssemblyResult AssembleFile(const ChunkList& list, const Digest* file_sha256, const ChunkSource& at_hand,
                            const ChunkSource& fetched, const WriteFn& write, const CheckedSource& checked = nullptr);

}  // namespace chunks
