// A file's chunk list (the index of its segments) and a segment as the launcher reads them:
// whatever is taken holds together (counts, sums, places within their packs) and reads back the
// same once written again.
#include <cstdint>
#include <cstring>
#include <string>

#include "chunk_list.h"
#include "fuzz_stream.h"

using namespace chunks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChunkIndex index;
    if (DecodeChunkIndex(data, size, &index)) {
        uint64_t covered = 0;
        for (const SegmentRef& s : index.segments) {
            FUZZ_CHECK(s.pack < index.packs.size() && s.chunks >= 1 && s.chunks <= kMaxSegmentChunks);
            FUZZ_CHECK(s.offset + s.size <= index.packs[s.pack].size);
            covered += s.covers;
        }
        FUZZ_CHECK(covered == index.file_size);
        const std::string again = EncodeChunkIndex(index);
        ChunkIndex back;
        FUZZ_CHECK(DecodeChunkIndex(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &back));
        FUZZ_CHECK(EncodeChunkIndex(back) == again);
    }
    // A segment, against an entry whose chunk count and covered bytes lead the input.
    if (size >= 6) {
        SegmentRef ref;
        ref.chunks = data[0] | uint32_t(data[1]) << 8;
        uint32_t covers;
        std::memcpy(&covers, data + 2, 4);
        ref.covers = covers;
        ChunkList list;
        if (DecodeSegment(data + 6, size - 6, ref, list.params, &list)) {
            FUZZ_CHECK(list.chunks.size() == ref.chunks && list.file_size == ref.covers);
            for (const ChunkRef& c : list.chunks) {
                FUZZ_CHECK(c.pack < list.packs.size() && c.length >= 1 && c.length <= list.params.max);
                FUZZ_CHECK(c.packed >= 1 && c.packed <= c.length && c.offset + c.packed <= list.packs[c.pack].size);
            }
        }
    }
    return 0;
}
