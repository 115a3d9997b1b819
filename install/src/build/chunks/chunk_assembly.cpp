/*
 * Builds a file in list order, one chunk at a time. A chunk's bytes come from checked, at_hand or
 * fetched, tried in that order; those from the last two are hashed here, while checked's are taken
 * as already verified. Written bytes also feed the whole-file hash when one is asked for, and the
 * first missing chunk or failed write ends the work.
 */
#include "chunk_assembly.h"

#include <memory>

#include "chunk_codec.h"

namespace chunks {

AssemblyResult AssembleFile(const ChunkList& list, const Digest* file_sha256, const ChunkSource& at_hand,
                            const ChunkSource& fetched, const WriteFn& write, const CheckedSource& checked) {
    AssemblyResult r;
    // One buffer serves each chunk in turn, so no chunk may be longer than params.max;
    // DecodeSegment refuses longer ones.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[list.params.max]);
    Sha256 whole;
    for (size_t i = 0; i < list.chunks.size(); ++i) {
        const ChunkRef& c = list.chunks[i];
        r.chunk = i;
        const auto take = [&](const ChunkSource& s) {
            return s && s(c, buf.get()) && DigestOf(buf.get(), c.length) == c.digest;
        };
        // Used up before the next call, which may release it.
        const uint8_t* bytes = checked ? checked(i) : nullptr;
        if (bytes) {
            r.from_hand += c.length;
        } else if (take(at_hand)) {
            r.from_hand += c.length;
            bytes = buf.get();
        } else if (take(fetched)) {
            r.from_fetched += c.length;
            bytes = buf.get();
        } else {
            r.result = Assembly::kMissing;
            return r;
        }
        if (!write(bytes, c.length)) {
            r.result = Assembly::kWriteFailed;
            return r;
        }
        if (file_sha256) whole.Update(bytes, c.length);
    }
    r.result = !file_sha256 || whole.Final() == *file_sha256 ? Assembly::kDone : Assembly::kMismatch;
    return r;
}

}  // namespace chunks
