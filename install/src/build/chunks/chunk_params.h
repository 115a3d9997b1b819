#pragma once
// How a publication cuts its files into chunks. The cut points come from a gear hash of the
// content (FastCDC's form: no cut before Min, a harder mask up to Average, an easier one after it,
// a forced cut at Max), so an insertion or an overwrite moves only the chunks around it. The
// parameters travel in every chunk list: a launcher cuts its installed files exactly as the
// publisher cut the build, whatever version either was built at.
#include <cstdint>

namespace chunks {

struct ChunkParams {
    uint32_t min = 16u << 10;
    uint32_t average = 64u << 10;  // a power of two
    uint32_t max = 256u << 10;
};

// The largest chunk any list may name: bounds every buffer on both sides.
constexpr uint32_t kMaxChunkBytes = 16u << 20;

// 64 <= min < average < max <= kMaxChunkBytes, average a power of two of at least 256.
bool ValidParams(const ChunkParams& p);

}  // namespace chunks
