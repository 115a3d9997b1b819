#include "file_cutter.h"

#include <cstring>
#include <memory>

#include "chunk_codec.h"
#include "gear_chunker.h"

namespace chunks {

bool CutStream(const ChunkParams& p, const ReadFn& read, std::vector<CutChunk>* out, uint64_t* total,
               const ChunkFn& on_chunk) {
    // Room for a whole max-length chunk after the cut point, filled in large reads.
    const size_t cap = static_cast<size_t>(p.max) * 2 + (4u << 20);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[cap]);
    size_t begin = 0, end = 0;
    bool eof = false;
    uint64_t offset = 0;
    for (;;) {
        if (!eof && end - begin < p.max) {
            if (begin > 0) {
                std::memmove(buf.get(), buf.get() + begin, end - begin);
                end -= begin;
                begin = 0;
            }
            while (!eof && end < cap) {
                size_t got = 0;
                if (!read(buf.get() + end, cap - end, &got)) return false;
                if (got == 0) eof = true;
                end += got;
            }
        }
        if (begin == end) break;
        const size_t len = CutLength(p, buf.get() + begin, end - begin);
        CutChunk c;
        c.offset = offset;
        c.length = static_cast<uint32_t>(len);
        c.digest = DigestOf(buf.get() + begin, len);
        if (on_chunk && !on_chunk(c, buf.get() + begin)) return false;
        out->push_back(c);
        offset += len;
        begin += len;
    }
    *total = offset;
    return true;
}

std::vector<CutChunk> CutBytes(const ChunkParams& p, const uint8_t* data, size_t n) {
    std::vector<CutChunk> out;
    size_t at = 0;
    const ReadFn read = [&](uint8_t* buf, size_t want, size_t* got) {
        *got = want < n - at ? want : n - at;
        if (*got) std::memcpy(buf, data + at, *got);
        at += *got;
        return true;
    };
    uint64_t total = 0;
    CutStream(p, read, &out, &total);
    return out;
}

}  // namespace chunks
