#pragma once
// A chunk's packed bytes and its digest. A packed chunk is its bytes as they are when its packed
// length equals its length (stored), else LZMA: the coder's 5 property bytes, then the stream
// without an end mark, decoded to exactly the chunk's length (7-Zip's LzmaDec, which the
// launcher's archive reader carries anyway). Packs are such chunks one after another, nothing else.
#include <cstddef>
#include <cstdint>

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

}  // namespace chunks
