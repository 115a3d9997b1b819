#pragma once
// A file as a sequence of chunks, and where each chunk's packed bytes are, in two levels: the
// file's chunk list (its index) names segments, runs of its chunks whose bounds come from the
// chunks' digests, so an edit changes one segment or two and a launcher that holds the installed
// build's segments fetches only those. The signed file list names each file's index by SHA-256
// and length, the index each segment by SHA-256, the segment each chunk by SHA-256: everything
// here is under the manifest's signature. Segments are stored in packs like chunks (as they are).
//
// Binary, little-endian varints (7 bits a byte, low first, at most 10 bytes).
// Index (chunks/<sha256>.list):
//   "ZKCL" 0x01                      magic and format version
//   varint min, average, max         how the file was cut (chunk_params.h)
//   varint file size
//   varint pack count, then per pack: 32 bytes, its SHA-256 (the pack is chunks/<hex>.pack), and
//     varint its length (what every 206 on it names)
//   varint segment count, then per segment in file order: 32 bytes SHA-256 of its bytes, varint
//     its length, varint pack index, varint offset in the pack, varint its chunk count, varint
//     the file bytes its chunks hold
// Segment:
//   "ZKCS" 0x01, then its own pack table as above
//   varint chunk count, then per chunk in file order:
//     32 bytes SHA-256 of the chunk, varint length, varint pack index, varint offset in the
//     pack, varint packed length (= length: stored; less: LZMA, see chunk_codec.h)
// A segment ends after a chunk whose digest's first byte is below 4 (one in 64), after 256
// chunks, or at the end of the file. About 45 bytes a chunk in segments (0.07 % of a file at
// 64 KiB chunks) and 45 bytes a segment in the index (0.001 %).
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
    uint32_t pack = 0;    // index into the pack table of its list
    uint64_t offset = 0;  // of its packed bytes in the pack
    uint32_t packed = 0;  // packed length
};

// A file's chunks as one list (what a launcher works with once it has the segments).
struct ChunkList {
    ChunkParams params;
    uint64_t file_size = 0;
    std::vector<PackRef> packs;
    std::vector<ChunkRef> chunks;  // in file order; their lengths add up to file_size
};

struct SegmentRef {
    Digest digest{};
    uint32_t size = 0;
    uint32_t pack = 0;
    uint64_t offset = 0;
    uint32_t chunks = 0;
    uint64_t covers = 0;
};

struct ChunkIndex {
    ChunkParams params;
    uint64_t file_size = 0;
    std::vector<PackRef> packs;
    std::vector<SegmentRef> segments;
};

constexpr uint32_t kMaxSegmentChunks = 256;
// Whether a segment ends after a chunk with this digest, when it holds count chunks with it.
bool EndsSegment(const Digest& chunk, size_t count);

std::string EncodeChunkIndex(const ChunkIndex& index);

// A list's segments as EndsSegment cuts it, each encoded with a pack table of its own (the packs
// its chunks are in, in order of first use), so a run of chunks gives the same bytes in every
// publication that places them alike.
struct EncodedSegment {
    std::string bytes;
    uint32_t chunks = 0;
    uint64_t covers = 0;
};
std::vector<EncodedSegment> CutSegments(const ChunkList& list);

// False for anything but an index of that shape: another magic or version, invalid parameters,
// a varint past its end or past 64 bits, counts beyond the bytes there are, a pack past 2^63
// bytes, a segment of length 0 or over the longest a segment can be, of no chunks or more than
// kMaxSegmentChunks, placed past its pack's end, covering less than a byte a chunk or more than
// max a chunk, sizes that do not add up to the file's, bytes after the last segment.
bool DecodeChunkIndex(const uint8_t* data, size_t size, ChunkIndex* out);

// A segment's bytes read against its entry in the index: false unless they are a segment of
// exactly that many chunks holding that many bytes, each chunk of length 1 to max, packed
// length 1 to its length, placed within its pack. Appends its chunks to list (pack indices
// rewritten into list's pack table).
bool DecodeSegment(const uint8_t* data, size_t size, const SegmentRef& ref, const ChunkParams& params,
                   ChunkList* list);

// The longest segment there can be (kMaxSegmentChunks chunks of the longest form, 256 packs).
constexpr uint32_t kMaxSegmentBytes = 5 + 11 + 256 * (32 + 10) + kMaxSegmentChunks * (32 + 5 + 5 + 10 + 5);

// Lowercase hex of a digest, and back (false unless 64 hex digits).
std::string HexDigest(const Digest& d);
bool ParseHexDigest(const std::string& hex, Digest* d);

}  // namespace chunks
