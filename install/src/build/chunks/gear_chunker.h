#pragma once
// The content-defined cut: where the chunk that starts at a given byte ends. The gear table is
// fixed for every publication: 256 values of splitmix64 from the seed 0x5A4B43444347454.
#include <cstddef>
#include <cstdint>

#include "chunk_params.h"

namespace chunks {

// Length of the chunk that starts at data, from the n bytes there. n must reach at least p.max
// bytes past data unless the file ends sooner (then n is what is left of it). p must be valid.
size_t CutLength(const ChunkParams& p, const uint8_t* data, size_t n);

}  // namespace chunks
