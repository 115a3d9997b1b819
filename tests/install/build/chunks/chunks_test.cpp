// The chunk format, the content-defined cut and the chunk codec: native, and under Wine with the
// launcher's 32-bit build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chunk_assembly.h"
#include "chunk_codec.h"
#include "chunk_list.h"
#include "chunk_pack.h"
#include "chunk_plan.h"
#include "file_cutter.h"
#include "gear_chunker.h"

using namespace chunks;

namespace {

// Each draw of the generator fills eight bytes, and the last copy takes only what is left: for n =
// 100 the loop runs 13 times and the thirteenth copies 4 bytes. The seed alone decides the
// content, so a test sees the same data and the same cuts on each run.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t x = rng();
        std::memcpy(&v[i], &x, std::min<size_t>(8, n - i));
    }
    return v;
}

// Bytes of b's chunks whose digest no chunk of a has: what an update from a to b fetches.
uint64_t NewBytes(const std::vector<CutChunk>& a, const std::vector<CutChunk>& b) {
    std::set<Digest> have;
    for (const auto& c : a) have.insert(c.digest);
    uint64_t n = 0;
    // A new chunk that occurs twice in b counts twice, because have holds a's digests only and is
    // not extended here. The result is therefore never less than the bytes of the distinct new
    // chunks.
    for (const auto& c : b)
        if (!have.count(c.digest)) n += c.length;
    return n;
}

}  // namespace

TEST(ChunkParams, ValidOnlyInOrderWithAPowerOfTwoAverage) {
    // A refused row should break a single rule, or it proves nothing about the others: 60000 lies
    // between its min and max and fails only as no power of two. The last two rows are in order
    // and have power-of-two averages, so they can only fail on a lower limit; with {64, 256, 257}
    // accepted, a min of 64 and an average of 256 are allowed while 32 and 128 are not.
    struct Case {
        ChunkParams p;
        bool valid;
    } cases[] = {
        {{16u << 10, 64u << 10, 256u << 10}, true},
        {{64, 256, 257}, true},
        {{16u << 10, 60000, 256u << 10}, false},     // average not a power of two
        {{64u << 10, 64u << 10, 256u << 10}, false},  // min not below average
        {{16u << 10, 64u << 10, 64u << 10}, false},   // max not above average
        {{16u << 10, 64u << 10, kMaxChunkBytes + 1}, false},
        {{32, 256, 1024}, false},
        {{64, 128, 1024}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidParams(c.p), c.valid) << c.p.min << " " << c.p.average << " " << c.p.max;
}

TEST(GearCut, LengthsStayWithinTheBoundsAndGatherAroundTheAverage) {
    const ChunkParams p;
    const auto data = RandomBytes(24u << 20, 1);
    const auto cut = CutBytes(p, data.data(), data.size());
    uint64_t offset = 0;
    // The running offset shows that the chunks follow each other without a gap or an overlap, and
    // the digest check ties each one to exactly its own bytes.
    for (size_t i = 0; i < cut.size(); ++i) {
        ASSERT_EQ(cut[i].offset, offset);
        // The last chunk ends where the data ends, wherever that is, so only the ones before it
        // must reach min.
        if (i + 1 < cut.size()) {
            ASSERT_GE(cut[i].length, p.min);
        }
        ASSERT_LE(cut[i].length, p.max);
        ASSERT_EQ(cut[i].digest, DigestOf(&data[offset], cut[i].length));
        offset += cut[i].length;
    }
    EXPECT_EQ(offset, data.size());
    // The mean includes the stretch before min in which no cut may fall and the forced cuts at
    // max, so it is held to a band around the average and not to the average itself.
    const double mean = double(data.size()) / cut.size();
    EXPECT_GT(mean, p.average * 0.75);
    EXPECT_LT(mean, p.average * 1.5);
    // Forced cuts at max are rare: the mask after the average is easy.
    const auto at_max = std::count_if(cut.begin(), cut.end(), [&](const CutChunk& c) { return c.length == p.max; });
    // The division is in whole numbers: with 400 chunks the limit is 8, so at most 7 may have been
    // cut at max.
    EXPECT_LT(at_max, static_cast<long>(cut.size() / 50));
}

TEST(GearCut, ShortInputsAndRunsOfOneByte) {
    const ChunkParams p;
    // Empty input gives no chunk at all, not one chunk of length 0, and the null pointer that
    // comes with it is accepted.
    EXPECT_TRUE(CutBytes(p, nullptr, 0).empty());
    const std::vector<uint8_t> small(100, 7);
    const auto one = CutBytes(p, small.data(), small.size());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].length, 100u);
    // A run of one byte never matches the mask: cut at max, the same chunk every time.
    const std::vector<uint8_t> zeros(p.max * 3 + 5, 0);
    const auto z = CutBytes(p, zeros.data(), zeros.size());
    // Three chunks of p.max bytes and the 5 bytes left over make four. The remainder becomes a
    // chunk of its own and is not added to the one before.
    ASSERT_EQ(z.size(), 4u);
    EXPECT_EQ(z[0].digest, z[1].digest);
    EXPECT_EQ(z[3].length, 5u);
}

TEST(GearCut, StreamedInAnyPiecesCutsAsAtOnce) {
    const ChunkParams p{1024, 4096, 16384};
    const auto data = RandomBytes(3u << 20, 2);
    const auto whole = CutBytes(p, data.data(), data.size());
    // One byte at a time, one byte less than the average, and 1 MiB, which is more than max: the
    // cut must not depend on where a read happens to end.
    for (size_t piece : {size_t(1), size_t(4095), size_t(1) << 20}) {
        size_t at = 0;
        std::vector<CutChunk> got;
        uint64_t total = 0;
        std::vector<uint8_t> seen;
        // The reader hands out at most one piece per call and reports the count through g.
        // Returning true with a count of 0 is the end of the data, whereas false is an error.
        ASSERT_TRUE(CutStream(
            p,
            [&](uint8_t* buf, size_t n, size_t* g) {
                *g = std::min({n, piece, data.size() - at});
                std::memcpy(buf, &data[at], *g);
                at += *g;
                return true;
            },
            &got, &total,
            [&](const CutChunk& c, const uint8_t* bytes) {
                // Collecting what the consumer is shown proves that the bytes belong to the chunk
                // passed with them and that the chunks arrive in file order.
                seen.insert(seen.end(), bytes, bytes + c.length);
                return true;
            }));
        EXPECT_EQ(total, data.size());
        ASSERT_EQ(got.size(), whole.size()) << piece;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].digest, whole[i].digest);
        EXPECT_TRUE(seen == data);
    }
    // A read error or a refusing consumer ends the cut with false.
    std::vector<CutChunk> out;
    uint64_t total = 0;
    EXPECT_FALSE(CutStream(p, [](uint8_t*, size_t, size_t*) { return false; }, &out, &total));
    // This reader starts from the beginning of data on each call and never reports an end, so the
    // call returns only because the consumer refuses its first chunk.
    EXPECT_FALSE(CutStream(
        p,
        [&](uint8_t* buf, size_t n, size_t* g) {
            *g = std::min(n, data.size());
            std::memcpy(buf, data.data(), *g);
            return true;
        },
        &out, &total, [](const CutChunk&, const uint8_t*) { return false; }));
}

// What an edit costs: only the chunks around it are new.
TEST(GearCut, AnEditCostsAboutItsOwnBytes) {
    const ChunkParams p;
    const size_t n = 16u << 20;
    const auto base = RandomBytes(n, 3);
    const auto patch = RandomBytes(2u << 20, 4);
    struct Edit {
        const char* name;
        std::function<std::vector<uint8_t>(std::vector<uint8_t>)> apply;
        // The most new content the edit itself can bring in. It is 0 where bytes are only removed,
        // because everything that remains was already in base.
        uint64_t changed;
    } edits[] = {
        {"overwrite 1 MiB in the middle",
         [&](std::vector<uint8_t> v) {
             std::copy(patch.begin(), patch.begin() + (1 << 20), v.begin() + n / 2);
             return v;
         },
         1u << 20},
        {"insert 1 MB in the middle",
         [&](std::vector<uint8_t> v) {
             v.insert(v.begin() + n / 2, patch.begin(), patch.begin() + 1000000);
             return v;
         },
         1000000},
        {"insert one byte at the start",
         [&](std::vector<uint8_t> v) {
             v.insert(v.begin(), 0x5A);
             return v;
         },
         1},
        {"delete 100 kB",
         [&](std::vector<uint8_t> v) {
             v.erase(v.begin() + n / 3, v.begin() + n / 3 + 100000);
             return v;
         },
         0},
        {"append 200 kB",
         [&](std::vector<uint8_t> v) {
             v.insert(v.end(), patch.begin(), patch.begin() + 200000);
             return v;
         },
         200000},
        {"cut off the last 1 MiB",
         [&](std::vector<uint8_t> v) {
             v.resize(n - (1u << 20));
             return v;
         },
         0},
        {"flip one byte",
         [&](std::vector<uint8_t> v) {
             v[n / 5] ^= 1;
             return v;
         },
         1},
    };
    const auto before = CutBytes(p, base.data(), base.size());
    for (const auto& e : edits) {
        // apply takes its vector by value, so each edit works on its own copy of base and the
        // edits do not add up.
        const auto edited = e.apply(base);
        const auto after = CutBytes(p, edited.data(), edited.size());
        // The edit's own bytes plus the chunk on either side of each of its ends, at most.
        EXPECT_LE(NewBytes(before, after), e.changed + 4ull * p.max) << e.name;
        // A removal costs something too: the chunk that spans the seam, or the one that now ends
        // early, has a digest base never had. A result of 0 would mean that the edit had not
        // reached the cutter.
        EXPECT_GT(NewBytes(before, after), 0u) << e.name;
    }
}

namespace {

// A list of n chunks over two packs past 4 GiB, digests from a seed (their first byte decides
// where segments end).
ChunkList MakeList(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    ChunkList l;
    l.params = {4096, 16384, 65536};
    // The packs are 9 GiB and 6 GiB, and the second one's digest is changed below because two
    // packs with equal digests could not be told apart after decoding.
    l.packs = {PackRef{Digest{}, uint64_t(9) << 30}, PackRef{Digest{}, uint64_t(6) << 30}};
    l.packs[1].digest[0] = 0xAB;
    for (size_t i = 0; i < n; ++i) {
        ChunkRef c;
        for (auto& b : c.digest) b = static_cast<uint8_t>(rng());
        // Lengths run from 4096 to 64095, which keeps them within the min and max set above. The
        // modulus must stay at or below 61441 for that.
        c.length = 4096 + rng() % 60000;
        c.pack = static_cast<uint32_t>(i % 2);
        // Offsets begin at 5 GiB, beyond what 32 bits hold, and the step of 70000 is larger than
        // the longest chunk, so chunks do not overlap. For 1500 chunks the last offset is about
        // 105 MB further on, still inside the 6 GiB pack.
        c.offset = (uint64_t(5) << 30) + uint64_t(i) * 70000;
        // Each third chunk, starting with the first, is packed to half its length; the others have
        // a packed size equal to their length, so both forms pass through the encoding.
        c.packed = i % 3 ? c.length : c.length / 2;
        l.chunks.push_back(c);
        l.file_size += c.length;
    }
    return l;
}

// The list published: its segments one after another in a pack of their own, and its index.
struct Published {
    std::string segments;  // the segment pack
    ChunkIndex index;
    std::string index_bytes;
};
Published Publish(const ChunkList& l) {
    Published p;
    p.index.params = l.params;
    p.index.file_size = l.file_size;
    for (const EncodedSegment& s : CutSegments(l)) {
        SegmentRef r;
        r.digest = DigestOf(s.bytes.data(), s.bytes.size());
        r.size = static_cast<uint32_t>(s.bytes.size());
        // The offset has to be taken before the bytes are appended below; afterwards it would
        // point to the end of this segment instead of its start.
        r.offset = p.segments.size();
        r.chunks = s.chunks;
        r.covers = s.covers;
        p.index.segments.push_back(r);
        p.segments += s.bytes;
    }
    // The pack's digest and size cover all segments, so this entry can only be made after the
    // loop, and the index can only be encoded after this entry.
    p.index.packs = {PackRef{DigestOf(p.segments.data(), p.segments.size()), p.segments.size()}};
    p.index_bytes = EncodeChunkIndex(p.index);
    return p;
}

// Reads the list back as a client would: from the encoded index, not from p.index. The segment
// pack is a separate argument, so that a test can pair a good index with damaged segments.
bool Join(const Published& p, const std::string& segments, ChunkList* out) {
    ChunkIndex index;
    return DecodeChunkIndex(reinterpret_cast<const uint8_t*>(p.index_bytes.data()), p.index_bytes.size(), &index) &&
           JoinSegments(
               index,
               [&](size_t, const SegmentRef& s, std::string* bytes) {
                   // substr throws when it starts beyond the end and silently shortens when it
                   // runs over it, so a range outside the pack is reported as a failed read
                   // instead.
                   if (s.offset + s.size > segments.size()) return false;
                   *bytes = segments.substr(static_cast<size_t>(s.offset), s.size);
                   return true;
               },
               out);
}

}  // namespace

TEST(ChunkListFormat, RoundTripsThroughSegmentsWith64BitSizesAndOffsets) {
    const ChunkList l = MakeList(1500, 7);
    const Published p = Publish(l);
    ChunkList r;
    ASSERT_TRUE(Join(p, p.segments, &r));
    EXPECT_EQ(r.params.min, 4096u);
    EXPECT_EQ(r.params.max, 65536u);
    EXPECT_EQ(r.file_size, l.file_size);
    ASSERT_EQ(r.chunks.size(), l.chunks.size());
    for (size_t i = 0; i < l.chunks.size(); ++i) {
        EXPECT_EQ(r.chunks[i].digest, l.chunks[i].digest);
        EXPECT_EQ(r.chunks[i].length, l.chunks[i].length);
        // The pack is compared by its digest and size, not by its number, so the test does not
        // depend on how the decoded list numbers its packs.
        EXPECT_EQ(r.packs[r.chunks[i].pack], l.packs[l.chunks[i].pack]);
        EXPECT_EQ(r.chunks[i].offset, l.chunks[i].offset);
        EXPECT_EQ(r.chunks[i].packed, l.chunks[i].packed);
    }
    // Segments end where the chunks' digests say, about one in 64 chunks.
    size_t at = 0;
    for (const SegmentRef& s : p.index.segments) {
        at += s.chunks;
        // at is the count of chunks up to and including this segment, so at - 1 is its last chunk.
        // Only the final segment may end without its last chunk asking for it, since there the
        // list itself ends.
        EXPECT_TRUE(at == l.chunks.size() || EndsSegment(l.chunks[at - 1].digest, s.chunks));
        EXPECT_LE(s.chunks, kMaxSegmentChunks);
    }
    // 1500 chunks at one end in 64 give about 23 segments; the limits leave room for chance on
    // either side.
    EXPECT_GT(p.index.segments.size(), 10u);
    EXPECT_LT(p.index.segments.size(), 50u);

    // An edit of the file changes the segments around it only: a chunk replaced and one inserted.
    ChunkList edited = l;
    // The change is in byte 5 because the first byte decides where segments end: the content of
    // the segment changes but not its boundary. The inserted chunk below is altered in byte 1 for
    // the same reason.
    edited.chunks[700].digest[5] ^= 1;
    ChunkRef extra = l.chunks[10];
    extra.digest[1] ^= 1;
    edited.chunks.insert(edited.chunks.begin() + 300, extra);
    // The file size has to grow with the inserted chunk, as the sizes in a list must add up to it.
    edited.file_size += extra.length;
    std::set<Digest> before;
    for (const auto& s : p.index.segments) before.insert(s.digest);
    size_t changed = 0;
    for (const auto& s : Publish(edited).index.segments) changed += !before.count(s.digest);
    // Two edits, with room for two segments each. The insertion moves all later chunks by one
    // place, yet their segments must keep their digests; if positions in the file entered a
    // segment's bytes, nearly all of those behind chunk 300 would count as changed.
    EXPECT_LE(changed, 4u);

    // A 64 GiB file: its index is about 0.001 % of it, its segments under 0.1 %.
    ChunkList large;
    large.file_size = uint64_t(64) << 30;
    large.packs.resize(40);
    for (auto& pk : large.packs) pk.size = uint64_t(1) << 30;
    large.chunks.resize(large.file_size / large.params.average);
    std::mt19937 rng(8);
    for (size_t i = 0; i < large.chunks.size(); ++i) {
        for (auto& b : large.chunks[i].digest) b = static_cast<uint8_t>(rng());
        large.chunks[i].length = large.params.average;
        large.chunks[i].packed = large.params.average - 1000;
        // Runs of 1000 chunks share a pack before the number moves on, and after 40 packs it
        // returns to 0.
        large.chunks[i].pack = static_cast<uint32_t>(i / 1000 % 40);
        // All chunks claim the same place near the end of their pack. That is enough here, because
        // only the encoded sizes are measured and no pack is ever read.
        large.chunks[i].offset = (uint64_t(1) << 30) - 100000;
    }
    const Published big = Publish(large);
    // 64 GiB divided by 80000 is about 859 kB for the index, and divided by 1000 about 68.7 MB for
    // the segments.
    EXPECT_LT(big.index_bytes.size(), large.file_size / 80000);
    EXPECT_LT(big.segments.size(), large.file_size / 1000);
}

TEST(ChunkListFormat, RefusesWhatIsNotAList) {
    // The cases below reach into segments[2], so the list must come out with at least three
    // segments. At about one end in 64 chunks, 200 chunks give roughly that many; check it again
    // when changing the count or the seed.
    const ChunkList l = MakeList(200, 9);
    const Published good = Publish(l);
    ChunkList r;
    ASSERT_TRUE(Join(good, good.segments, &r));
    // Any index cut short, or with a byte more.
    for (size_t cut = 0; cut < good.index_bytes.size(); ++cut) {
        Published p = good;
        p.index_bytes.resize(cut);
        EXPECT_FALSE(Join(p, good.segments, &r)) << cut;
    }
    Published longer = good;
    longer.index_bytes += '\0';
    EXPECT_FALSE(Join(longer, good.segments, &r));

    // Each case alters the decoded index, which is then encoded afresh. The bytes are thus well
    // formed, and the refusal has to come from the values: an average of 60000, for instance, is
    // not a power of two.
    struct IndexCase {
        const char* name;
        std::function<void(ChunkIndex&)> spoil;
    } index_cases[] = {
        {"another version", [](ChunkIndex& x) { x.params.average = 60000; }},
        {"sizes that do not add up", [](ChunkIndex& x) { x.file_size -= 1; }},
        {"sizes beyond the file's", [](ChunkIndex& x) { x.file_size += 1; }},
        {"a segment of length 0", [](ChunkIndex& x) { x.segments[1].size = 0; }},
        {"a segment past its pack", [](ChunkIndex& x) { x.segments.back().offset += 1; }},
        {"a segment of no chunks", [](ChunkIndex& x) { x.segments[0].chunks = 0; }},
        {"a segment of more chunks than any", [](ChunkIndex& x) { x.segments[0].chunks = kMaxSegmentChunks + 1; }},
        {"a segment covering more than its chunks can",
         [](ChunkIndex& x) {
             // One byte more than the segment's chunks could hold if each were of max length. The
             // file size is then summed again from all segments, so that the total is right and
             // only the limit per segment can refuse it.
             x.segments[0].covers = uint64_t(x.segments[0].chunks) * x.params.max + 1;
             x.file_size = 0;
             for (const auto& s : x.segments) x.file_size += s.covers;
         }},
        {"another chunk count than the segment's", [](ChunkIndex& x) { x.segments[0].chunks += 1; }},
        {"another segment digest", [](ChunkIndex& x) { x.segments[2].digest[0] ^= 1; }},
        {"a pack out of range", [](ChunkIndex& x) { x.segments[2].pack = 1; }},
        {"a pack past 2^63 bytes", [](ChunkIndex& x) { x.packs[0].size = (uint64_t(1) << 63) + 1; }},
    };
    for (const auto& k : index_cases) {
        Published p = good;
        k.spoil(p.index);
        p.index_bytes = EncodeChunkIndex(p.index);
        EXPECT_FALSE(Join(p, good.segments, &r)) << k.name;
    }
    // A damaged segment pack: refused by the digest.
    std::string damaged = good.segments;
    // The index is left as it was, so a flipped bit in the middle of the pack falls into a segment
    // whose recorded digest no longer fits.
    damaged[damaged.size() / 2] ^= 1;
    EXPECT_FALSE(Join(good, damaged, &r));

    // A segment whose digest is right but whose chunks are not as the list may hold them.
    struct SegmentCase {
        const char* name;
        std::function<void(ChunkList&)> spoil;
    } segment_cases[] = {
        {"a chunk of length 0", [](ChunkList& x) { x.chunks[0].length = 0; }},
        {"a chunk beyond max", [](ChunkList& x) { x.chunks[0].length = x.chunks[0].packed = x.params.max + 1; }},
        {"packed beyond its length", [](ChunkList& x) { x.chunks[0].packed = x.chunks[0].length + 1; }},
        {"packed length 0", [](ChunkList& x) { x.chunks[0].packed = 0; }},
        {"packed bytes past the pack's end", [](ChunkList& x) { x.chunks[0].offset = x.packs[x.chunks[0].pack].size - 1; }},
    };
    // Each case spoils chunk 0, which is in the first segment, and leaves its digest alone, so the
    // segment ends where it did. In the case beyond max, packed is raised together with length, or
    // packed and length would disagree as well.
    for (const auto& k : segment_cases) {
        ChunkList x = l;
        k.spoil(x);
        const EncodedSegment s = CutSegments(x)[0];
        const Published ok = Publish(l);
        SegmentRef ref = ok.index.segments[0];
        ChunkList out;
        out.params = l.params;
        EXPECT_FALSE(DecodeSegment(reinterpret_cast<const uint8_t*>(s.bytes.data()), s.bytes.size(), ref, l.params, &out))
            << k.name;
    }
    // Bytes after the last chunk, or a varint of eleven bytes.
    const EncodedSegment s = CutSegments(l)[0];
    const SegmentRef& ref = good.index.segments[0];
    ChunkList out;
    // The unchanged bytes decode against this reference, so the two refusals that follow are due
    // to what was added to them.
    ASSERT_TRUE(DecodeSegment(reinterpret_cast<const uint8_t*>(s.bytes.data()), s.bytes.size(), ref, l.params, &out));
    const std::string trailing = s.bytes + '\0';
    EXPECT_FALSE(DecodeSegment(reinterpret_cast<const uint8_t*>(trailing.data()), trailing.size(), ref, l.params, &out));
    // 0x80 is a varint byte that carries no bits and says another follows. Ten bytes of seven bits
    // already cover 64, so a reader must give up here instead of going on to an eleventh.
    const std::string head = s.bytes.substr(0, 5) + std::string(11, '\x80');
    EXPECT_FALSE(DecodeSegment(reinterpret_cast<const uint8_t*>(head.data()), head.size(), ref, l.params, &out));
}

TEST(ChunkDigest, IsSha256) {
    // The expected value is the well-known SHA-256 test vector for "abc". The same three bytes fed
    // in two pieces must give it too.
    EXPECT_EQ(HexDigest(DigestOf("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 h;
    h.Update("a", 1);
    h.Update("bc", 2);
    EXPECT_EQ(HexDigest(h.Final()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Digest d;
    EXPECT_TRUE(ParseHexDigest(HexDigest(DigestOf("x", 1)), &d));
    EXPECT_EQ(d, DigestOf("x", 1));
    // A digest has exactly 64 digits, in lower case only: the first string is one digit short, and
    // the second has the right length but capital letters.
    EXPECT_FALSE(ParseHexDigest(std::string(63, 'a'), &d));
    EXPECT_FALSE(ParseHexDigest(std::string(64, 'A'), &d));
}

TEST(ChunkCodec, PacksWhatPaysAndChecksWhatItUnpacks) {
    std::string text;
    while (text.size() < 60000) text += "the same line of a game's text table, again and again\n";
    const auto noise = RandomBytes(60000, 5);
    struct Case {
        const char* name;
        const uint8_t* data;
        size_t n;
        int level;
        bool stored;
    } cases[] = {
        {"text", reinterpret_cast<const uint8_t*>(text.data()), text.size(), 5, false},
        {"text at level 1", reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1, false},
        {"noise", noise.data(), noise.size(), 5, true},
        {"text at level 0", reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, true},
        {"one byte", noise.data(), 1, 5, true},
    };
    for (const auto& c : cases) {
        std::string packed;
        ASSERT_TRUE(PackChunk(c.data, c.n, c.level, packed)) << c.name;
        // A packed size equal to the length is the sign of a stored chunk, so packing never makes
        // a chunk larger, and one that does not shrink, such as a single byte, is kept as it is.
        EXPECT_EQ(packed.size() == c.n, c.stored) << c.name;
        EXPECT_LE(packed.size(), c.n) << c.name;
        ChunkRef ref;
        ref.length = static_cast<uint32_t>(c.n);
        ref.packed = static_cast<uint32_t>(packed.size());
        ref.digest = DigestOf(c.data, c.n);
        std::vector<uint8_t> out(c.n);
        const auto* pk = reinterpret_cast<const uint8_t*>(packed.data());
        ASSERT_TRUE(UnpackAndCheck(ref, pk, out.data())) << c.name;
        EXPECT_EQ(std::memcmp(out.data(), c.data, c.n), 0) << c.name;
        // Another digest, one byte more or less of packed bytes, or another length: refused.
        ChunkRef other = ref;
        other.digest[0] ^= 1;
        EXPECT_FALSE(UnpackAndCheck(other, pk, out.data())) << c.name;
        // The wrong lengths are tried on compressed chunks only, because for a stored one the
        // equality of the two lengths is itself what marks the form.
        if (!c.stored) {
            EXPECT_FALSE(UnpackChunk(pk, packed.size() - 1, out.data(), c.n)) << c.name;
            EXPECT_FALSE(UnpackChunk(pk, packed.size(), out.data(), c.n - 1)) << c.name;
            std::string longer = packed + '\0';
            EXPECT_FALSE(UnpackChunk(reinterpret_cast<const uint8_t*>(longer.data()), longer.size(), out.data(), c.n))
                << c.name;
        }
    }
    // A damaged stream never passes: refused by the decoder or by the digest.
    std::string packed;
    ASSERT_TRUE(PackChunk(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 5, packed));
    ChunkRef ref;
    ref.length = static_cast<uint32_t>(text.size());
    ref.packed = static_cast<uint32_t>(packed.size());
    ref.digest = DigestOf(text.data(), text.size());
    std::vector<uint8_t> out(text.size());
    // A single bit is flipped in each seventh byte, one place at a time, on a fresh copy of the
    // packed chunk.
    for (size_t at = 0; at < packed.size(); at += 7) {
        std::string bad = packed;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        EXPECT_FALSE(UnpackAndCheck(ref, reinterpret_cast<const uint8_t*>(bad.data()), out.data())) << at;
    }
}

namespace {

// A list whose chunk i (of the given pack, packed length) is at the given offset; digests by id.
ChunkList ListOf(std::vector<std::tuple<int, int, uint64_t, uint32_t>> chunks) {
    ChunkList l;
    l.packs.resize(2);
    // The first digest byte tells the packs apart and is what Ranges prints as the pack's number.
    // Chunk ids are kept in the same way, so an id must fit in one byte.
    l.packs[1].digest[0] = 1;
    for (auto& p : l.packs) p.size = uint64_t(8) << 30;
    for (const auto& [id, pack, offset, packed] : chunks) {
        ChunkRef c;
        c.digest[0] = static_cast<uint8_t>(id);
        // The unpacked length is the same for all and larger than any packed size used below, so a
        // plan that counted it instead of the packed size would give visibly wrong totals.
        c.length = 100000;
        c.pack = static_cast<uint32_t>(pack);
        c.offset = offset;
        c.packed = packed;
        l.chunks.push_back(c);
        l.file_size += c.length;
    }
    return l;
}

// Each range as (pack, offset, length, ids of its chunks).
std::vector<std::tuple<int, uint64_t, uint64_t, std::vector<int>>> Ranges(const FetchPlan& p) {
    std::vector<std::tuple<int, uint64_t, uint64_t, std::vector<int>>> out;
    for (const auto& r : p.ranges) {
        std::vector<int> ids;
        for (const auto& c : r.chunks) ids.push_back(c.digest[0]);
        out.emplace_back(r.pack.digest[0], r.offset, r.length, ids);
    }
    return out;
}

}  // namespace

TEST(FetchPlan, FetchesWhatIsNotAtHandOnceJoiningNeighbours) {
    // File a: chunks 1-5 in pack 0 (4 beyond the join distance), 6 in pack 1; file b: 3 again,
    // and 7 just before 1. At hand: 2.
    const ChunkList a = ListOf({{1, 0, 1000, 500}, {2, 0, 1500, 500}, {3, 0, 2000, 600}, {4, 0, 40000, 100},
                                {5, 0, 40100, 100}, {6, 1, 0, 300}});
    const ChunkList b = ListOf({{3, 0, 2000, 600}, {7, 0, 0, 1000}});
    const auto have = [](const Digest& d) { return d[0] == 2; };
    // In pack 0, chunk 7 fills 0 to 1000, 1 follows up to 1500, the held 2 up to 2000 and 3 up to
    // 2600. The gap of 500 is within the join distance of 1024; the one of 37400 before chunk 4 is
    // not.
    const FetchPlan plan = PlanFetch({&a, &b}, have, 1024, 1 << 20);
    using R = std::tuple<int, uint64_t, uint64_t, std::vector<int>>;
    // 7, 1 and 3 in one request (the held chunk 2 between them fetched as a gap), 4 and 5 in
    // another, 6 from the other pack.
    EXPECT_EQ(Ranges(plan), (std::vector<R>{R{0, 0, 2600, {7, 1, 3}}, R{0, 40000, 200, {4, 5}}, R{1, 0, 300, {6}}}));
    // Chunk 3 is in both files but counted once, giving 2600 bytes. The ranges come to 3100; the
    // 500 between the two totals are chunk 2, fetched only as a gap.
    EXPECT_EQ(plan.chunk_bytes, 1000u + 500 + 600 + 100 + 100 + 300);
    EXPECT_EQ(plan.range_bytes, 2600u + 200 + 300);

    // No joining: a request per chunk; a small request cap splits as well.
    EXPECT_EQ(PlanFetch({&a, &b}, have, 0, 1 << 20).ranges.size(), 4u);  // 7+1 and 4+5 touch
    // Joined across the gap, chunks 1 and 3 would take 1600 bytes, more than the cap of 1000, so
    // they become two requests; 4 and 5 together need only 200.
    EXPECT_EQ(Ranges(PlanFetch({&a}, have, 1024, 1000)),
              (std::vector<R>{R{0, 1000, 500, {1}}, R{0, 2000, 600, {3}}, R{0, 40000, 200, {4, 5}}, R{1, 0, 300, {6}}}));
    // Everything at hand: nothing to fetch.
    EXPECT_TRUE(PlanFetch({&a, &b}, [](const Digest&) { return true; }, 1024, 1 << 20).ranges.empty());
    // Past 4 GiB in a pack.
    const ChunkList far = ListOf({{9, 1, (uint64_t(6) << 30) + 5, 70000}});
    EXPECT_EQ(Ranges(PlanFetch({&far}, have, 1024, 1 << 20)), (std::vector<R>{R{1, (uint64_t(6) << 30) + 5, 70000, {9}}}));
}

// A file assembled from what is at hand and what was fetched, every chunk and the whole checked.
TEST(ChunkAssembly, TakesEachChunkWhereItIsRightAndChecksTheWhole) {
    const ChunkParams p{1024, 4096, 16384};
    std::vector<uint8_t> file = RandomBytes(400000, 6);
    std::string text;
    while (text.size() < 100000) text += "a line that packs well\n";
    // Text between two stretches of noise gives the pack both compressed and stored chunks, so
    // that assembly has to handle the two forms in one file.
    file.insert(file.begin() + 200000, text.begin(), text.end());
    std::vector<uint8_t> old = file;
    for (size_t i = 0; i < 20000; ++i) old[300000 + i] ^= 0x55;  // the installed file: 20 kB differ

    // The publication: every chunk packed into one pack.
    ChunkList list;
    list.params = p;
    std::string pack;
    for (const CutChunk& k : CutBytes(p, file.data(), file.size())) {
        std::string packed;
        ASSERT_TRUE(PackChunk(&file[k.offset], k.length, 5, packed));
        ChunkRef r;
        r.digest = k.digest;
        r.length = k.length;
        // The chunk's offset is the size of the pack before its bytes are added, so this line must
        // come before the append.
        r.offset = pack.size();
        r.packed = static_cast<uint32_t>(packed.size());
        pack += packed;
        list.chunks.push_back(r);
        list.file_size += k.length;
    }
    list.packs = {PackRef{Digest{}, pack.size()}};
    const Digest sha = DigestOf(file.data(), file.size());

    std::map<Digest, std::vector<uint8_t>> held;
    for (const CutChunk& k : CutBytes(p, old.data(), old.size()))
        held[k.digest].assign(old.begin() + k.offset, old.begin() + k.offset + k.length);
    // Returning false means the chunk is not held, and assembly turns to the pack. Equal digests
    // mean equal bytes, so the copy fills exactly r.length bytes of out.
    const ChunkSource from_old = [&](const ChunkRef& r, uint8_t* out) {
        const auto h = held.find(r.digest);
        if (h == held.end()) return false;
        std::copy(h->second.begin(), h->second.end(), out);
        return true;
    };
    // Claims to have any chunk and delivers zeros. Assembly can only succeed if it checks the
    // digest of what a source gives and then asks the next one.
    const ChunkSource liar = [](const ChunkRef& r, uint8_t* out) {
        std::fill(out, out + r.length, 0);
        return true;
    };
    std::string served = pack;
    // served is captured by reference, so the copy damaged for one case is what this source reads,
    // and restoring it before each case repairs the pack.
    const ChunkSource from_pack = [&](const ChunkRef& r, uint8_t* out) {
        return UnpackChunk(reinterpret_cast<const uint8_t*>(served.data()) + r.offset, r.packed, out, r.length);
    };
    // The chunk the edit fell in, which only the pack has.
    size_t edited = 0;
    while (held.count(list.chunks[edited].digest)) ++edited;

    struct Case {
        const char* name;
        ChunkSource at_hand;
        bool damage_pack;
        // The number of the write that fails, counted from 0; -1 never matches. Each chunk is
        // written by one call, so a failure at write 2 is reported for chunk 2.
        int fail_write_at;
        bool other_sha;
        Assembly result;
        size_t chunk;
    } cases[] = {
        {"nothing at hand", nullptr, false, -1, false, Assembly::kDone, 0},
        {"the installed version at hand", from_old, false, -1, false, Assembly::kDone, 0},
        {"a source that gives wrong bytes", liar, false, -1, false, Assembly::kDone, 0},
        {"a damaged chunk nobody else has", from_old, true, -1, false, Assembly::kMissing, edited},
        {"a write that fails", from_old, false, 2, false, Assembly::kWriteFailed, 2},
        {"a list that is not the file", from_old, false, -1, true, Assembly::kMismatch, list.chunks.size() - 1},
    };
    for (const Case& k : cases) {
        served = pack;
        if (k.damage_pack) served[list.chunks[edited].offset + list.chunks[edited].packed / 2] ^= 1;
        std::vector<uint8_t> out;
        int writes = 0;
        Digest want = sha;
        // Each chunk is still right by its own digest, so the mismatch shows only when the whole
        // is compared after the last one, which is why the case expects the last chunk's number.
        if (k.other_sha) want[0] ^= 1;
        const AssemblyResult r = AssembleFile(list, &want, k.at_hand, from_pack, [&](const uint8_t* d, size_t n) {
            if (writes++ == k.fail_write_at) return false;
            out.insert(out.end(), d, d + n);
            return true;
        });
        EXPECT_EQ(r.result, k.result) << k.name;
        if (k.result != Assembly::kDone) {
            EXPECT_EQ(r.chunk, k.chunk) << k.name;
            continue;
        }
        EXPECT_TRUE(out == file) << k.name;
        EXPECT_EQ(r.from_hand + r.from_fetched, file.size()) << k.name;
        // std::function cannot be compared with another, so the type of the lambda it holds
        // identifies the liar. Its bytes were rejected and must not be counted as taken from hand.
        if (k.at_hand == nullptr || k.at_hand.target_type() == liar.target_type()) {
            EXPECT_EQ(r.from_hand, 0u) << k.name;
        } else {
            // Only the chunks around the 20 kB edit came from the pack.
            EXPECT_LT(r.from_fetched, 20000u + 4 * p.max) << k.name;
        }
    }
}
