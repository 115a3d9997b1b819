#include "byte_ranges.h"

#include <algorithm>

ByteRangeSet::ByteRangeSet(const std::vector<ByteSpan>& spans) {
    for (const ByteSpan& s : spans) Add(s);
}

void ByteRangeSet::Add(ByteSpan span) {
    if (span.begin >= span.end) return;
    // The first span that ends at or after the new one's begin: everything from there that
    // starts at or before its end merges with it.
    auto it = std::lower_bound(spans_.begin(), spans_.end(), span.begin,
                               [](const ByteSpan& s, uint64_t at) { return s.end < at; });
    auto last = it;
    while (last != spans_.end() && last->begin <= span.end) {
        span.begin = std::min(span.begin, last->begin);
        span.end = std::max(span.end, last->end);
        ++last;
    }
    it = spans_.erase(it, last);
    spans_.insert(it, span);
}

std::vector<ByteSpan> ByteRangeSet::Missing(ByteSpan span) const {
    std::vector<ByteSpan> out;
    uint64_t at = span.begin;
    auto it = std::lower_bound(spans_.begin(), spans_.end(), span.begin,
                               [](const ByteSpan& s, uint64_t pos) { return s.end <= pos; });
    for (; it != spans_.end() && it->begin < span.end && at < span.end; ++it) {
        if (it->begin > at) out.push_back({at, it->begin});
        at = std::max(at, it->end);
    }
    if (at < span.end) out.push_back({at, span.end});
    return out;
}

std::vector<ByteSpan> ByteRangeSet::Missing(const ByteRangeSet& other) const {
    std::vector<ByteSpan> out;
    for (const ByteSpan& s : other.spans_)
        for (const ByteSpan& m : Missing(s)) out.push_back(m);
    return out;
}

bool ByteRangeSet::Covers(ByteSpan span) const { return span.begin >= span.end || Missing(span).empty(); }

uint64_t ByteRangeSet::BytesOf(ByteSpan span) const {
    uint64_t missing = 0;
    for (const ByteSpan& m : Missing(span)) missing += m.size();
    return span.size() - missing;
}

uint64_t ByteRangeSet::Bytes() const {
    uint64_t n = 0;
    for (const ByteSpan& s : spans_) n += s.size();
    return n;
}

std::vector<ByteSpan> JoinNear(const std::vector<ByteSpan>& ascending, uint64_t slack) {
    std::vector<ByteSpan> out;
    for (const ByteSpan& s : ascending) {
        if (!out.empty() && s.begin >= out.back().end && s.begin - out.back().end <= slack)
            out.back().end = std::max(out.back().end, s.end);
        else
            out.push_back(s);
    }
    return out;
}
