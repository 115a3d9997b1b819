#include "chunk_pack.h"

extern "C" {
#include "Alloc.h"
#include "LzmaEnc.h"
}

namespace chunks {

namespace {

constexpr size_t kSample = 8192;

// LZMA spends as long on bytes it cannot shrink as on any: a sample at the fastest level tells
// incompressible data (media, packed archives) from the rest first.
bool LooksCompressible(const uint8_t* data, size_t length) {
    if (length < 4 * kSample) return true;
    std::string packed;
    PackChunk(data + (length - kSample) / 2, kSample, 1, packed);
    return packed.size() < kSample - kSample / 32;
}

}  // namespace

bool PackChunk(const uint8_t* data, size_t length, int level, std::string& out) {
    out.clear();
    if (length > 0 && level > 0 && LooksCompressible(data, length)) {
        CLzmaEncProps props;
        LzmaEncProps_Init(&props);
        props.level = level;
        // The dictionary need not exceed the chunk; the decoder writes straight into its buffer.
        uint32_t dict = 1u << 12;
        while (dict < length && dict < (1u << 27)) dict <<= 1;
        props.dictSize = dict;
        props.numThreads = 1;
        props.reduceSize = length;
        LzmaEncProps_Normalize(&props);
        // A packed chunk shorter than the chunk is all that pays; a longer stream ends the coder.
        out.resize(length);
        SizeT props_size = LZMA_PROPS_SIZE;
        SizeT dest_len = length - 1 > LZMA_PROPS_SIZE ? length - 1 - LZMA_PROPS_SIZE : 0;
        if (dest_len > 0) {
            const SRes res = LzmaEncode(reinterpret_cast<Byte*>(&out[LZMA_PROPS_SIZE]), &dest_len, data, length, &props,
                                        reinterpret_cast<Byte*>(&out[0]), &props_size, 0, nullptr, &g_Alloc, &g_Alloc);
            if (res == SZ_OK && props_size == LZMA_PROPS_SIZE) {
                out.resize(LZMA_PROPS_SIZE + dest_len);
                return true;
            }
            if (res == SZ_ERROR_MEM) return false;
        }
    }
    out.assign(reinterpret_cast<const char*>(data), length);
    return true;
}

}  // namespace chunks
