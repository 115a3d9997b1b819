/*
 * Reads and writes the two-level chunk list: an index naming segments, and segments naming chunks.
 * CutSegments splits a list at bounds set by EndsSegment, and EncodeChunkIndex writes the index.
 * On the way back, DecodeChunkIndex must come first, since DecodeSegment checks a segment against
 * its index entry and the index's parameters, then appends to a shared ChunkList. Both decoders
 * read through Reader, which refuses to step past the end of the data.
 */
#include "chunk_list.h"

#include <cstring>

namespace chunks {
namespace {

constexpr char kIndexMagic[5] = {'Z', 'K', 'C', 'L', 1};
constexpr char kSegmentMagic[5] = {'Z', 'K', 'C', 'S', 1};
// With pack sizes held to 2^63, the end of a span inside a pack, offset plus length, cannot
// overflow 64 bits.
constexpr uint64_t kMaxOffset = uint64_t(1) << 63;

// Low 7 bits first, the high bit set on every byte but the last: 300 gives 0xAC (0x2C with the
// high bit), then 300 >> 7 = 2, so 0x02.
void PutVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

void PutPacks(std::string& out, const std::vector<PackRef>& packs) {
    PutVarint(out, packs.size());
    for (const PackRef& p : packs) {
        out.append(reinterpret_cast<const char*>(p.digest.data()), p.digest.size());
        PutVarint(out, p.size);
    }
}

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    bool Varint(uint64_t& v) {
        v = 0;
        // Shifts 0, 7, up to 63 allow ten bytes: nine give 63 bits and the tenth the last one.
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (p_ == end_) return false;
            const uint8_t b = *p_++;
            // The tenth byte holds only the top bit.
            if (shift == 63 && b > 1) return false;
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool Small(uint32_t& v) {
        uint64_t w;
        if (!Varint(w) || w > UINT32_MAX) return false;
        v = static_cast<uint32_t>(w);
        return true;
    }
    bool Bytes(uint8_t* out, size_t n) {
        // Compares with the bytes left rather than forming p_ + n, which could point beyond the
        // buffer.
        if (static_cast<size_t>(end_ - p_) < n) return false;
        std::memcpy(out, p_, n);
        p_ += n;
        return true;
    }
    bool Magic(const char (&m)[5]) {
        uint8_t got[5];
        return Bytes(got, 5) && std::memcmp(got, m, 5) == 0;
    }
    bool Packs(std::vector<PackRef>& packs) {
        uint64_t n = 0;
        // A pack takes at least 33 bytes, 32 of digest and one of varint, so a count the data
        // cannot hold is refused before resize allocates for it: 100 bytes left allow at most 3
        // packs.
        if (!Varint(n) || n > left() / 33) return false;
        packs.resize(static_cast<size_t>(n));
        for (PackRef& p : packs)
            if (!Bytes(p.digest.data(), p.digest.size()) || !Varint(p.size) || p.size > kMaxOffset) return false;
        return true;
    }
    size_t left() const { return static_cast<size_t>(end_ - p_); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Bytes [offset, offset + n) within the pack.
bool Within(const PackRef& pack, uint64_t offset, uint64_t n) { return offset < pack.size && n <= pack.size - offset; }

}  // namespace

// The digest test depends on the chunk alone, so unchanged chunks after an edit end segments at
// the same places again. The count includes this chunk and starts anew with each segment.
bool EndsSegment(const Digest& chunk, size_t count) { return chunk[0] < 4 || count >= kMaxSegmentChunks; }

// The field order here must match DecodeChunkIndex. Nothing is validated on this side.
std::string EncodeChunkIndex(const ChunkIndex& index) {
    std::string out(kIndexMagic, sizeof kIndexMagic);
    PutVarint(out, index.params.min);
    PutVarint(out, index.params.average);
    PutVarint(out, index.params.max);
    PutVarint(out, index.file_size);
    PutPacks(out, index.packs);
    PutVarint(out, index.segments.size());
    for (const SegmentRef& s : index.segments) {
        out.append(reinterpret_cast<const char*>(s.digest.data()), s.digest.size());
        PutVarint(out, s.size);
        PutVarint(out, s.pack);
        PutVarint(out, s.offset);
        PutVarint(out, s.chunks);
        PutVarint(out, s.covers);
    }
    return out;
}

std::vector<EncodedSegment> CutSegments(const ChunkList& list) {
    std::vector<EncodedSegment> out;
    size_t first = 0;
    for (size_t i = 0; i < list.chunks.size(); ++i) {
        // i + 1 - first counts the chunks from first to i. The last chunk closes its segment
        // whatever its digest; an empty list gives no segments.
        if (!EndsSegment(list.chunks[i].digest, i + 1 - first) && i + 1 < list.chunks.size()) continue;
        std::vector<PackRef> packs;
        // Maps the list's pack numbers to this segment's own, UINT32_MAX meaning not used yet.
        // Chunks in packs 5, 2, 5 are written with 0, 1, 0, and the segment's table holds packs 5
        // and 2.
        std::vector<uint32_t> into(list.packs.size(), UINT32_MAX);
        EncodedSegment s;
        // The pack table goes before the chunks but is complete only once they have been walked,
        // so the chunks are encoded apart and appended after it.
        std::string body;
        for (size_t k = first; k <= i; ++k) {
            const ChunkRef& c = list.chunks[k];
            if (into[c.pack] == UINT32_MAX) {
                into[c.pack] = static_cast<uint32_t>(packs.size());
                packs.push_back(list.packs[c.pack]);
            }
            body.append(reinterpret_cast<const char*>(c.digest.data()), c.digest.size());
            PutVarint(body, c.length);
            PutVarint(body, into[c.pack]);
            PutVarint(body, c.offset);
            PutVarint(body, c.packed);
            s.covers += c.length;
        }
        s.chunks = static_cast<uint32_t>(i + 1 - first);
        s.bytes.assign(kSegmentMagic, sizeof kSegmentMagic);
        PutPacks(s.bytes, packs);
        PutVarint(s.bytes, s.chunks);
        s.bytes += body;
        out.push_back(std::move(s));
        first = i + 1;
    }
    return out;
}

bool DecodeChunkIndex(const uint8_t* data, size_t size, ChunkIndex* out) {
    Reader r(data, size);
    ChunkIndex index;
    uint64_t count = 0;
    // The order matters: the parameters are validated before max is used below, and count is
    // bounded before resize. A segment entry takes at least 37 bytes, a digest and five varints of
    // one byte or more.
    if (!r.Magic(kIndexMagic) || !r.Small(index.params.min) || !r.Small(index.params.average) ||
        !r.Small(index.params.max) || !ValidParams(index.params) || !r.Varint(index.file_size) ||
        !r.Packs(index.packs) || !r.Varint(count) || count > r.left() / 37)
        return false;
    index.segments.resize(static_cast<size_t>(count));
    uint64_t total = 0;
    for (SegmentRef& s : index.segments) {
        if (!r.Bytes(s.digest.data(), s.digest.size()) || !r.Small(s.size) || !r.Small(s.pack) || !r.Varint(s.offset) ||
            !r.Small(s.chunks) || !r.Varint(s.covers))
            return false;
        // The pack number is tested before it indexes the table. The product is taken in 64 bits,
        // and total never exceeds file_size, so the subtraction cannot wrap. With max 262144, a
        // segment of 2 chunks may cover 2 to 524288 bytes.
        if (s.size == 0 || s.size > kMaxSegmentBytes || s.pack >= index.packs.size() ||
            !Within(index.packs[s.pack], s.offset, s.size) || s.chunks == 0 || s.chunks > kMaxSegmentChunks ||
            s.covers < s.chunks || s.covers > uint64_t(s.chunks) * index.params.max ||
            s.covers > index.file_size - total)
            return false;
        total += s.covers;
    }
    if (total != index.file_size || r.left() != 0) return false;
    *out = std::move(index);
    return true;
}

// The chunks and file_size of list change only on success, but its pack table may have grown
// before a failure; JoinSegments then drops the whole list. Segments must be decoded in file
// order, as chunks go on the end.
bool DecodeSegment(const uint8_t* data, size_t size, const SegmentRef& ref, const ChunkParams& params,
                   ChunkList* list) {
    Reader r(data, size);
    std::vector<PackRef> packs;
    uint64_t count = 0;
    // A chunk entry is at least 36 bytes: a digest and four varints.
    if (!r.Magic(kSegmentMagic) || !r.Packs(packs) || !r.Varint(count) || count != ref.chunks ||
        count > r.left() / 36)
        return false;
    // The segment's packs in the list's table.
    std::vector<uint32_t> into;
    // Finds each pack by digest and size, adding it if new, so segments sharing a pack share one
    // entry. If the list holds A and B and the segment names B and C, into becomes 1, 2.
    for (const PackRef& p : packs) {
        size_t i = 0;
        while (i < list->packs.size() && !(list->packs[i] == p)) ++i;
        if (i == list->packs.size()) list->packs.push_back(p);
        into.push_back(static_cast<uint32_t>(i));
    }
    std::vector<ChunkRef> got(static_cast<size_t>(count));
    uint64_t total = 0;
    for (ChunkRef& c : got) {
        if (!r.Bytes(c.digest.data(), c.digest.size()) || !r.Small(c.length) || !r.Small(c.pack) ||
            !r.Varint(c.offset) || !r.Small(c.packed))
            return false;
        if (c.length == 0 || c.length > params.max || c.packed == 0 || c.packed > c.length || c.pack >= packs.size() ||
            !Within(packs[c.pack], c.offset, c.packed))
            return false;
        // Rewritten only after the bounds checks above, which need the segment's own numbering.
        c.pack = into[c.pack];
        total += c.length;
    }
    if (total != ref.covers || r.left() != 0) return false;
    list->chunks.insert(list->chunks.end(), got.begin(), got.end());
    list->file_size += total;
    return true;
}

std::string HexDigest(const Digest& d) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (uint8_t b : d) {
        s.push_back(kHex[b >> 4]);
        s.push_back(kHex[b & 15]);
    }
    return s;
}

// Uppercase digits are refused, and *d is set only when the whole string parses.
bool ParseHexDigest(const std::string& hex, Digest* d) {
    if (hex.size() != 64) return false;
    Digest out{};
    for (size_t i = 0; i < 64; ++i) {
        const char c = hex[i];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return false;
        // Even positions fill the high half of a byte, odd ones the low half: "4a" gives 0x40,
        // then 0x4A.
        out[i / 2] = static_cast<uint8_t>(out[i / 2] | (i % 2 ? v : v << 4));
    }
    *d = out;
    return true;
}

}  // namespace chunks
