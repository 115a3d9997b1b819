#include "chunk_list.h"

#include <cstring>

namespace chunks {
namespace {

constexpr char kMagic[5] = {'Z', 'K', 'C', 'L', 1};
constexpr uint64_t kMaxOffset = uint64_t(1) << 63;

void PutVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    bool Varint(uint64_t& v) {
        v = 0;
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
        if (static_cast<size_t>(end_ - p_) < n) return false;
        std::memcpy(out, p_, n);
        p_ += n;
        return true;
    }
    size_t left() const { return static_cast<size_t>(end_ - p_); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace

std::string EncodeChunkList(const ChunkList& list) {
    std::string out(kMagic, sizeof kMagic);
    PutVarint(out, list.params.min);
    PutVarint(out, list.params.average);
    PutVarint(out, list.params.max);
    PutVarint(out, list.file_size);
    PutVarint(out, list.packs.size());
    for (const PackRef& p : list.packs) {
        out.append(reinterpret_cast<const char*>(p.digest.data()), p.digest.size());
        PutVarint(out, p.size);
    }
    PutVarint(out, list.chunks.size());
    for (const ChunkRef& c : list.chunks) {
        out.append(reinterpret_cast<const char*>(c.digest.data()), c.digest.size());
        PutVarint(out, c.length);
        PutVarint(out, c.pack);
        PutVarint(out, c.offset);
        PutVarint(out, c.packed);
    }
    return out;
}

bool DecodeChunkList(const uint8_t* data, size_t size, ChunkList* out) {
    if (size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0) return false;
    Reader r(data + sizeof kMagic, size - sizeof kMagic);
    ChunkList list;
    uint64_t packs = 0, count = 0;
    if (!r.Small(list.params.min) || !r.Small(list.params.average) || !r.Small(list.params.max) ||
        !ValidParams(list.params) || !r.Varint(list.file_size) || !r.Varint(packs) || packs > r.left() / 33)
        return false;
    list.packs.resize(static_cast<size_t>(packs));
    for (PackRef& p : list.packs)
        if (!r.Bytes(p.digest.data(), p.digest.size()) || !r.Varint(p.size) || p.size > kMaxOffset) return false;
    // Each chunk takes at least 36 bytes.
    if (!r.Varint(count) || count > r.left() / 36) return false;
    list.chunks.resize(static_cast<size_t>(count));
    uint64_t total = 0;
    for (ChunkRef& c : list.chunks) {
        uint64_t offset = 0;
        if (!r.Bytes(c.digest.data(), c.digest.size()) || !r.Small(c.length) || !r.Small(c.pack) ||
            !r.Varint(offset) || !r.Small(c.packed))
            return false;
        c.offset = offset;
        if (c.length == 0 || c.length > list.params.max || c.packed == 0 || c.packed > c.length ||
            c.pack >= list.packs.size() || c.offset >= list.packs[c.pack].size ||
            c.packed > list.packs[c.pack].size - c.offset)
            return false;
        if (c.length > list.file_size - total) return false;
        total += c.length;
    }
    if (total != list.file_size || r.left() != 0) return false;
    *out = std::move(list);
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
        out[i / 2] = static_cast<uint8_t>(out[i / 2] | (i % 2 ? v : v << 4));
    }
    *d = out;
    return true;
}

}  // namespace chunks
