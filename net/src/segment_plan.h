#pragma once
// Which bytes of one resource are still to be fetched, cut into pieces that connections take in
// turn: the spans still pending in ascending order, then, once none is left, the end of the
// largest piece in flight (the first time a small one: the resource's end comes early), or the
// second half of a small one (so the last pieces never wait on one slow connection). Not
// thread-safe: the caller holds one lock around it. No Windows API.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zknet {

struct Span {
    uint64_t first = 0;
    uint64_t end = 0;  // one past the last byte
    uint32_t tag = 0;  // the caller's number for the span a piece belongs to (kept when cut)
    uint64_t size() const { return end - first; }
};

class SegmentPlan {
public:
    // piece: the size pieces are cut to; a rest smaller than a quarter of it stays with the piece.
    SegmentPlan(std::vector<Span> todo, uint64_t piece, uint64_t min_steal);

    // A piece for a connection: [out->first, out->end) with its id. False when there is none.
    bool Take(uint32_t* id, Span* out);
    // How many of the n bytes about to be written at the piece's position still belong to it
    // (its end may have moved: another connection took its second half). They are reserved.
    uint64_t Reserve(uint32_t id, uint64_t n);
    // The reserved bytes are in the file.
    void Written(uint32_t id, uint64_t n);
    // The piece is finished (its position reached its end) or given up: what it has not written
    // goes back to the pending spans. Its id is free again.
    void Release(uint32_t id);
    // The first piece: the whole first pending span, whatever its size (one request for it).
    bool TakeWhole(uint32_t* id, Span* out);
    // The piece ends at end (the answer covers less): the rest goes back to the pending spans.
    void Shorten(uint32_t id, uint64_t end);
    // The resource's length is known now: nothing past it is missing.
    void Clip(uint64_t total);
    // Next byte the piece writes and its end.
    uint64_t Position(uint32_t id) const { return pieces_[id].pos; }
    uint64_t End(uint32_t id) const { return pieces_[id].end; }
    uint32_t TagOf(uint32_t id) const { return pieces_[id].tag; }

    void set_piece(uint64_t piece) { piece_ = piece ? piece : 1; }
    // Something left that a new connection could take.
    bool HasWork() const;
    bool Done() const { return missing_ == 0; }
    uint64_t Missing() const { return missing_; }
    // The bytes not yet written, as ascending spans; at most max of them (the closest are joined,
    // so the list may name bytes already written, never omit a missing one).
    std::vector<Span> MissingSpans(size_t max) const;
    // Lowest byte not yet written at or after from, below end; end when there is none.
    uint64_t FirstMissing(uint64_t from, uint64_t end) const;

private:
    struct Piece {
        bool busy = false;
        uint64_t pos = 0, reserved = 0, end = 0;
        uint32_t tag = 0;
    };
    uint32_t NewPiece(const Span& s);
    void AddPending(const Span& s);

    std::vector<Span> pending_;  // ascending, not overlapping
    std::vector<Piece> pieces_;
    uint64_t piece_;
    uint64_t min_steal_;
    // The first piece cut from the end of another is this many smallest steals.
    static constexpr uint64_t kTailSteals = 4;
    bool stolen_ = false;
    uint64_t missing_ = 0;
};

}  // namespace zknet
