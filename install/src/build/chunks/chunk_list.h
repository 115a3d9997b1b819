#pragma once
// A file as a sequence of chunks, and where each chunk's packed bytes are. The signed file list
// names each file's chunk list by its SHA-256 and length, so everything here is under the
// manifest's signature.
//
// Binary, little-endian varints (7 bits a byte, low first, at most 10 bytes):
//   "ZKCL" 0x01                      magic and format version
//   varint min, average, max         how the file was cut (chunk_params.h)
//   varint file size
//   varint pack count, then per pack: 32 bytes, its SHA-256 (the pack is chunks/<hex>.pack), and
//     varint its length (what every 206 on it names)
//   varint chunk count, then per chunk in file order:
//     32 bytes SHA-256 of the chunk, varint length, varint pack index, varint offset in the
//     pack, varint packed length (= length: stored; less: LZMA, see chunk_codec.h)
// About 45 bytes per chunk: 0.07 % of a file at 64 KiB chunks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chunk_params.h"

namespace chunks {

using Digest = std::array<uint8_t, 32>;

struct PackRef {
    Digest digest{};
    uint64_t size = 0;
    bool operator==(const PackRef& o) const { return digest == o.digest && size == o.size; }
};

struct ChunkRef {
    Digest digest{};
    uint32_t length = 0;
    uint32_t pack = 0;    // index into ChunkList::packs
    uint64_t offset = 0;  // of its packed bytes in the pack
    uint32_t packed = 0;  // packed length
};

struct ChunkList {
    ChunkParams params;
    uint64_t file_size = 0;
    std::vector<PackRef> packs;
    std::vector<ChunkRef> chunks;  // in file order; their lengths add up to file_size
};

std::string EncodeChunkList(const ChunkList& list);

// False for anything but a list of that shape: another magic or version, invalid parameters,
// a varint past its end or past 64 bits, counts beyond the bytes there are, a chunk of length 0
// or beyond max, a packed length of 0 or beyond its length, a pack index out of range, packed
// bytes past their pack's end, a pack past 2^63 bytes, lengths that do not add up to the file
// size, bytes after the last chunk.
bool DecodeChunkList(const uint8_t* data, size_t size, ChunkList* out);

// Lowercase hex of a digest, and back (false unless 64 hex digits).
std::string HexDigest(const Digest& d);
bool ParseHexDigest(const std::string& hex, Digest* d);

}  // namespace chunks
