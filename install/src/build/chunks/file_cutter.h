#pragma once
// A file cut into chunks and hashed as it is read, once, front to back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "chunk_list.h"

namespace chunks {

struct CutChunk {
    uint64_t offset = 0;
    uint32_t length = 0;
    Digest digest{};
};

// Reads up to n bytes into buf; sets *got (0 at the end). False on a read error.
using ReadFn = std::function<bool(uint8_t* buf, size_t n, size_t* got)>;
// Sees each chunk's bytes as it is cut (optional): the publisher packs them from here.
using ChunkFn = std::function<bool(const CutChunk& chunk, const uint8_t* data)>;

// Cuts what read delivers into chunks by p (valid), appending them to out; *total is the bytes
// read. False when read or on_chunk fails.
bool CutStream(const ChunkParams& p, const ReadFn& read, std::vector<CutChunk>* out, uint64_t* total,
               const ChunkFn& on_chunk = nullptr);

// The same over bytes at hand.
std::vector<CutChunk> CutBytes(const ChunkParams& p, const uint8_t* data, size_t n);

}  // namespace chunks
