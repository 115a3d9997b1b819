#pragma once
// Sets of byte spans of one file: which parts of the full package are on disk, which are wanted.
// No Windows API.
#include <cstdint>
#include <vector>

struct ByteSpan {
    uint64_t begin = 0;  // first byte
    uint64_t end = 0;    // one past the last
    uint64_t size() const { return end - begin; }
    bool operator==(const ByteSpan& o) const { return begin == o.begin && end == o.end; }
};

// Disjoint, ascending, never touching (touching spans are one).
class ByteRangeSet {
public:
    ByteRangeSet() = default;
    // From spans in any order, overlapping or not.
    explicit ByteRangeSet(const std::vector<ByteSpan>& spans);

    void Add(ByteSpan span);
    bool Covers(ByteSpan span) const;
    // The parts of span this set lacks, ascending.
    std::vector<ByteSpan> Missing(ByteSpan span) const;
    // The parts of every span of other this set lacks.
    std::vector<ByteSpan> Missing(const ByteRangeSet& other) const;
    // Bytes of span this set holds.
    uint64_t BytesOf(ByteSpan span) const;
    uint64_t Bytes() const;
    const std::vector<ByteSpan>& Spans() const { return spans_; }

private:
    std::vector<ByteSpan> spans_;
};

// Ascending spans with gaps of at most slack bytes joined into one: a request saved costs the
// bytes of the gap.
std::vector<ByteSpan> JoinNear(const std::vector<ByteSpan>& ascending, uint64_t slack);
