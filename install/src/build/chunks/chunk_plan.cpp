/*
 * Gathers the chunks that are not at hand from several lists, sorts them by pack and offset, and
 * sweeps once over them to form ranges. Because of the sort, a chunk need only be compared with
 * the last range made.
 */
#include "chunk_plan.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace chunks {
namespace {

struct Located {
    PackRef pack;
    WantedChunk chunk;
    // Pack first, then offset: the joining below relies on this order.
    bool operator<(const Located& o) const {
        return std::tie(pack.digest, pack.size, chunk.offset, chunk.digest) <
               std::tie(o.pack.digest, o.pack.size, o.chunk.offset, o.chunk.digest);
    }
};

}  // namespace

FetchPlan PlanFetch(const std::vector<const ChunkList*>& lists, const std::function<bool(const Digest&)>& have,
                    uint64_t join_gap, uint64_t max_range) {
    std::set<Digest> seen;
    std::vector<Located> wanted;
    for (const ChunkList* l : lists) {
        for (const ChunkRef& c : l->chunks) {
            // The digest is recorded before have is asked, so have runs once per distinct digest
            // and the first list to name a chunk decides where it is fetched from.
            if (!seen.insert(c.digest).second || have(c.digest)) continue;
            wanted.push_back({l->packs[c.pack], {c.digest, c.length, c.offset, c.packed}});
        }
    }
    std::sort(wanted.begin(), wanted.end());
    FetchPlan plan;
    for (const Located& w : wanted) {
        plan.chunk_bytes += w.chunk.packed;
        const uint64_t end = w.chunk.offset + w.chunk.packed;
        if (!plan.ranges.empty()) {
            FetchRange& r = plan.ranges.back();
            // With join_gap 10, a range at 100 of length 50 takes in a chunk at 160 of length 40
            // and becomes 100 long, if max_range allows.
            const uint64_t r_end = r.offset + r.length;
            // Two lists may place one chunk's bytes twice; overlapping spans join too.
            if (r.pack == w.pack && w.chunk.offset <= r_end + join_gap && w.chunk.offset >= r.offset &&
                std::max(end, r_end) - r.offset <= max_range) {
                r.length = std::max(end, r_end) - r.offset;
                r.chunks.push_back(w.chunk);
                continue;
            }
        }
        FetchRange r;
        r.pack = w.pack;
        r.offset = w.chunk.offset;
        r.length = w.chunk.packed;
        r.chunks.push_back(w.chunk);
        plan.ranges.push_back(std::move(r));
    }
    for (const FetchRange& r : plan.ranges) plan.range_bytes += r.length;
    return plan;
}

}  // namespace chunks
