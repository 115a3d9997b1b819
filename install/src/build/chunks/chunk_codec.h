#pragma once
// A chunk's packed bytes and its digest. A packed chunk is its bytes as they are when its packed
// length equals its length (stored), else LZMA: the coder's 5 property bytes, then the stream
// without an end mark, decoded to exactly the chunk's length (7-Zip's LzmaDec, which the
// launcher's archive reader carries anyway). Packs are such chunks one after another, nothing else.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "chunk_list.h"

namespace chunks {

// SHA-256 (7-Zip's, with the processor's SHA instructions where there are any).
class Sha256 {
public:
    Sha256();
    void Update(const void* data, size_t n);
    Digest Final();

private:
    alignas(16) unsigned char state_[128];
};
Digest DigestOf(const void* data, size_t n);

// Decodes packed bytes into out, exactly length bytes. False when they are not a chunk of that
// length (truncated, trailing bytes, a damaged stream, a packed length beyond length).
bool UnpackChunk(const uint8_t* packed, size_t packed_length, uint8_t* out, size_t length);

// UnpackChunk and the digest: true only for the chunk ref names.
bool UnpackAndCheck(const ChunkRef& ref, const uint8_t* packed, uint8_t* out);

// Fills bytes with segment i of the index (ref.size bytes read from its pack), or false.
using SegmentBytesFn = std::function<bool(size_t i, const SegmentRef& ref, std::string* bytes)>;
// The file's whole chunk list: each segment's bytes checked against its digest and read against
// its entry (DecodeSegment). False when a segment is not to be had or not as the index names it.
bool JoinSegments(const ChunkIndex& index, const SegmentBytesFn& get, ChunkList* out);

}  // namespace chunks
