/*
 * Turns packed bytes back into chunks and checks them by SHA-256, over 7-Zip's C code. UnpackChunk
 * tells stored from LZMA by the lengths alone, and UnpackAndCheck adds the digest test.
 * JoinSegments fetches an index's segments in order, checks each one's size and digest, and lets
 * DecodeSegment append its chunks to one list.
 */
#include "chunk_codec.h"

#include <algorithm>

extern "C" {
#include "Alloc.h"
#include "LzmaDec.h"
#include "Sha256.h"
}

namespace chunks {
namespace {

constexpr size_t kPropsSize = LZMA_PROPS_SIZE;

CSha256* State(unsigned char* s) { return reinterpret_cast<CSha256*>(s); }

}  // namespace

Sha256::Sha256() {
    static_assert(sizeof(CSha256) <= sizeof state_, "room for 7-Zip's SHA-256 state");
    // Picks the processor's SHA instructions; once per process, the first use may be on any thread.
    static const bool prepared = (Sha256Prepare(), true);
    (void)prepared;
    Sha256_Init(State(state_));
}

void Sha256::Update(const void* data, size_t n) { Sha256_Update(State(state_), static_cast<const Byte*>(data), n); }

Digest Sha256::Final() {
    Digest d;
    Sha256_Final(State(state_), d.data());
    return d;
}

Digest DigestOf(const void* data, size_t n) {
    Sha256 h;
    h.Update(data, n);
    return h.Final();
}

bool UnpackChunk(const uint8_t* packed, size_t packed_length, uint8_t* out, size_t length) {
    // Equal lengths always mean stored, so an LZMA form must be strictly shorter: PackChunk caps
    // its output at length - 1 for this.
    if (packed_length == length) {
        if (length) std::copy(packed, packed + length, out);
        return true;
    }
    // An LZMA chunk needs at least one stream byte after its 5 property bytes, which also keeps
    // the subtraction below from wrapping.
    if (packed_length > length || packed_length <= kPropsSize) return false;
    // Both are limits going in and the counts produced and consumed coming out, hence the
    // comparison after the call.
    SizeT out_len = length, in_len = packed_length - kPropsSize;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes res = LzmaDecode(out, &out_len, packed + kPropsSize, &in_len, packed, kPropsSize, LZMA_FINISH_END,
                                &status, &g_Alloc);
    // The whole input and exactly length bytes, whether the stream carries an end mark or not.
    return res == SZ_OK && out_len == length && in_len == packed_length - kPropsSize &&
           (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
}

bool UnpackAndCheck(const ChunkRef& ref, const uint8_t* packed, uint8_t* out) {
    return UnpackChunk(packed, ref.packed, out, ref.length) && DigestOf(out, ref.length) == ref.digest;
}

bool JoinSegments(const ChunkIndex& index, const SegmentBytesFn& get, ChunkList* out) {
    // Gathered in a local list, so a failure at a late segment leaves *out untouched.
    ChunkList list;
    list.params = index.params;
    std::string bytes;
    for (size_t i = 0; i < index.segments.size(); ++i) {
        const SegmentRef& s = index.segments[i];
        bytes.clear();
        if (!get(i, s, &bytes) || bytes.size() != s.size || DigestOf(bytes.data(), bytes.size()) != s.digest ||
            !DecodeSegment(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), s, index.params, &list))
            return false;
    }
    // DecodeSegment has summed the chunk lengths into list.file_size.
    if (list.file_size != index.file_size) return false;
    *out = std::move(list);
    return true;
}

}  // namespace chunks
