#pragma once
// The publisher's side of chunk_codec.h: a chunk's packed bytes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace chunks {

// LZMA at level (0-9) when that is shorter than the chunk, else the chunk as it is (at once when
// a sample from its middle does not shrink at the fastest level). False only when the coder
// fails (out of memory).
bool PackChunk(const uint8_t* data, size_t length, int level, std::string& out);

}  // namespace chunks
