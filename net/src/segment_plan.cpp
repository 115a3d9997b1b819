/*
 * Divides the bytes still to fetch among connections. Spans wait in pending_, sorted by first
 * byte, until Take or TakeWhole turns one into a busy piece; Reserve and Written then move that
 * piece forward, and Release puts its unwritten rest back. When nothing is pending, Take cuts the
 * tail off a busy piece instead. missing_ counts the unwritten bytes of pending spans and busy
 * pieces together, so moving bytes between the two leaves it unchanged.
 */
#include "segment_plan.h"

#include <algorithm>

namespace zknet {

SegmentPlan::SegmentPlan(std::vector<Span> todo, uint64_t piece, uint64_t min_steal)
    : piece_(piece ? piece : 1), min_steal_(min_steal ? min_steal : 1) {
    for (const Span& s : todo)
        if (s.end > s.first) AddPending(s);
    for (const Span& s : pending_) missing_ += s.size();
}

void SegmentPlan::AddPending(const Span& s) {
    auto at = std::lower_bound(pending_.begin(), pending_.end(), s.first,
                               [](const Span& a, uint64_t first) { return a.first < first; });
    pending_.insert(at, s);
}

// Reuses the lowest free id before growing pieces_; growth can move the elements, so references to
// a Piece do not survive this call.
uint32_t SegmentPlan::NewPiece(const Span& s) {
    uint32_t id = 0;
    while (id < pieces_.size() && pieces_[id].busy) ++id;
    if (id == pieces_.size()) pieces_.emplace_back();
    Piece& p = pieces_[id];
    p.busy = true;
    p.pos = p.reserved = s.first;
    p.end = s.end;
    p.tag = s.tag;
    return id;
}

// Hands out the first pending span uncut, whatever piece_ says; with none pending it falls back to
// Take and may steal.
bool SegmentPlan::TakeWhole(uint32_t* id, Span* out) {
    if (pending_.empty()) return Take(id, out);
    *out = pending_.front();
    pending_.erase(pending_.begin());
    *id = NewPiece(*out);
    return true;
}

void SegmentPlan::Shorten(uint32_t id, uint64_t end) {
    Piece& p = pieces_[id];
    // An end before pos is refused, since those bytes are already written.
    if (end >= p.end || end < p.pos) return;
    AddPending(Span{end, p.end, p.tag});
    p.end = end;
}

void SegmentPlan::Clip(uint64_t total) {
    std::vector<Span> kept;
    for (Span s : pending_) {
        if (s.first >= total) continue;
        s.end = std::min(s.end, total);
        kept.push_back(s);
    }
    pending_ = kept;
    for (Piece& p : pieces_) {
        if (!p.busy) continue;
        // A piece already written past total ends at its pos, so its remainder is zero rather than
        // negative.
        p.end = std::max(std::min(p.end, total), p.pos);
        p.reserved = std::min(p.reserved, p.end);
    }
    missing_ = 0;
    for (const Span& s : pending_) missing_ += s.size();
    for (const Piece& p : pieces_)
        if (p.busy) missing_ += p.end - p.pos;
}

bool SegmentPlan::Take(uint32_t* id, Span* out) {
    if (!pending_.empty()) {
        Span& front = pending_.front();
        Span s = front;
        // Avoids leaving a tiny remainder: with piece_ 8, a span of 9 goes out whole, while one of
        // 10 is split into 8 and 2.
        if (front.size() >= piece_ + piece_ / 4) {
            s.end = front.first + piece_;
            front.first = s.end;
        } else {
            pending_.erase(pending_.begin());
        }
        *id = NewPiece(s);
        *out = s;
        return true;
    }
    // Nothing pending: the second half of the largest piece still in flight.
    Piece* victim = nullptr;
    for (Piece& p : pieces_)
        if (p.busy && (!victim || p.end - p.reserved > victim->end - victim->reserved)) victim = &p;
    // Twice the minimum, so that halving leaves both sides at least min_steal_.
    if (!victim || victim->end - victim->reserved < 2 * min_steal_) return false;
    // From a large piece the last piece's worth (its connection keeps going up to there), the
    // very first one small: archives keep their index at the end, and a reader of the file as it
    // arrives needs that first. From a small piece the second half.
    const uint64_t left = victim->end - victim->reserved;
    const uint64_t last = stolen_ ? piece_ : std::min(piece_, kTailSteals * min_steal_);
    stolen_ = true;
    Span s;
    // With piece_ 8 and an earlier steal, 20 bytes left give up the last 8; 10 bytes left are
    // split 5 and 5.
    s.first = left >= 2 * piece_ ? victim->end - last : victim->reserved + left / 2;
    s.end = victim->end;
    s.tag = victim->tag;
    victim->end = s.first;
    *id = NewPiece(s);  // may move pieces_: victim is not used past here
    *out = s;
    return true;
}

uint64_t SegmentPlan::Reserve(uint32_t id, uint64_t n) {
    Piece& p = pieces_[id];
    // The victim's end may have moved down since the last call, so the grant can be less than n,
    // or 0. Bytes below reserved are out of reach of a steal, which is why reserving has to come
    // before writing.
    const uint64_t fits = p.end > p.pos ? std::min(n, p.end - p.pos) : 0;
    p.reserved = p.pos + fits;
    return fits;
}

void SegmentPlan::Written(uint32_t id, uint64_t n) {
    Piece& p = pieces_[id];
    p.pos += n;
    if (p.reserved < p.pos) p.reserved = p.pos;
    missing_ -= n;
}

void SegmentPlan::Release(uint32_t id) {
    Piece& p = pieces_[id];
    if (!p.busy) return;
    p.busy = false;
    // Only the unwritten part returns to pending_; missing_ still counts it.
    if (p.pos < p.end) AddPending(Span{p.pos, p.end, p.tag});
}

bool SegmentPlan::HasWork() const {
    if (!pending_.empty()) return true;
    // Same threshold as the steal in Take, so true here means Take would succeed now.
    for (const Piece& p : pieces_)
        if (p.busy && p.end - p.reserved >= 2 * min_steal_) return true;
    return false;
}

std::vector<Span> SegmentPlan::MissingSpans(size_t max) const {
    std::vector<Span> all = pending_;
    for (const Piece& p : pieces_)
        if (p.busy && p.pos < p.end) all.push_back(Span{p.pos, p.end, p.tag});
    std::sort(all.begin(), all.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    std::vector<Span> out;
    for (const Span& s : all) {
        if (!out.empty() && out.back().end == s.first) {
            out.back().end = s.end;
        } else {
            out.push_back(s);
        }
    }
    if (max == 0) max = 1;
    // Joining two neighbours re-fetches the bytes between them: join where that costs least.
    while (out.size() > max) {
        // best is the right-hand span of the pair with the smallest gap: for 0-10, 50-60 and 65-70
        // the gaps are 40 and 5, so the last two become 50-70.
        size_t best = 1;
        for (size_t i = 2; i < out.size(); ++i)
            if (out[i].first - out[i - 1].end < out[best].first - out[best - 1].end) best = i;
        out[best - 1].end = out[best].end;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return out;
}

// Lowest unwritten byte in [from, end), or end when there is none; a span that begins before from
// counts as starting at from.
uint64_t SegmentPlan::FirstMissing(uint64_t from, uint64_t end) const {
    uint64_t low = end;
    for (const Span& s : pending_)
        if (s.end > from && s.first < low) low = std::max(s.first, from);
    for (const Piece& p : pieces_)
        if (p.busy && p.pos < p.end && p.end > from && p.pos < low) low = std::max(p.pos, from);
    return low;
}

}  // namespace zknet
