#include "gear_chunker.h"

#include <array>

namespace chunks {
namespace {

constexpr std::array<uint64_t, 256> MakeGear() {
    std::array<uint64_t, 256> g{};
    uint64_t x = 0x5A4B43444347454ull;
    for (auto& v : g) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        v = z ^ (z >> 31);
    }
    return g;
}

constexpr std::array<uint64_t, 256> kTable = MakeGear();

unsigned Log2(uint32_t v) {
    unsigned n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// The top bits of the hash: each of them depends on the last 64 bytes or nearly, the low ones
// on only the last few.
uint64_t TopBits(unsigned n) { return n == 0 ? 0 : ~0ull << (64 - n); }

}  // namespace

bool ValidParams(const ChunkParams& p) {
    const bool pow2 = p.average >= 256 && (p.average & (p.average - 1)) == 0;
    return pow2 && p.min >= 64 && p.min < p.average && p.average < p.max && p.max <= kMaxChunkBytes;
}

size_t CutLength(const ChunkParams& p, const uint8_t* data, size_t n) {
    if (n <= p.min) return n;
    const size_t end = n < p.max ? n : p.max;
    const size_t normal = end < p.average ? end : p.average;
    // Normalised chunking: two bits harder before the average, two easier after it, so that
    // lengths gather around the average.
    const unsigned bits = Log2(p.average);
    const uint64_t hard = TopBits(bits + 2), easy = TopBits(bits - 2);
    uint64_t h = 0;
    size_t i = p.min;
    for (; i < normal; ++i) {
        h = (h << 1) + kTable[data[i]];
        if ((h & hard) == 0) return i + 1;
    }
    for (; i < end; ++i) {
        h = (h << 1) + kTable[data[i]];
        if ((h & easy) == 0) return i + 1;
    }
    return end;
}

}  // namespace chunks
