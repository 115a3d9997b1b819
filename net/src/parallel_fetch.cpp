#include "parallel_fetch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "log.h"
#include "range.h"
#include "session.h"
#include "speed_floor.h"
#include "zk_net.h"

namespace zknet {
namespace {

constexpr uint64_t kOpenEnd = UINT64_MAX >> 1;  // the end of a span whose resource length is unknown
constexpr uint64_t kMinPiece = 1u << 20;
// A piece costs a round trip between its request and its first byte: a large resource is cut
// into few, each connection taking about one eighth (the end of the largest piece in flight is
// shared out again once nothing is pending, so the last ones never wait on a slow connection).
constexpr uint64_t kMaxPiece = 32u << 20;
constexpr uint64_t kMinSteal = 256u << 10;
constexpr uint64_t kSmallTransfer = 4u << 20;  // stays on one connection
constexpr uint32_t kGrowStepMs = 400;          // throughput compared over this long
// Rests this large start with several connections at once (4, or all for the larger) instead of
// doubling from one: each step of the ramp costs a comparison period at a fraction of the line.
constexpr uint64_t kStartSome = 16u << 20;
constexpr uint64_t kStartAll = 64u << 20;
constexpr uint32_t kTickMs = 50;
constexpr uint32_t kRestAfter = 2;             // failures in a row before a source is left alone
constexpr uint32_t kBusyLimit = 4;             // 429/503 in a row before a source is left alone
constexpr uint32_t kBusyPauseMs = 1000;        // before the last connection asks again after one

bool WriteAt(HANDLE file, uint64_t offset, const char* p, size_t n) {
    while (n > 0) {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!WriteFile(file, p, static_cast<DWORD>(n), &done, &ov) || done == 0) return false;
        p += done;
        n -= done;
        offset += done;
    }
    return true;
}

// Only while no connection writes: the file pointer is shared.
bool SetLength(HANDLE file, uint64_t length) {
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(length);
    return SetFilePointerEx(file, pos, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// The strong ETag, else Last-Modified; kind 0 when neither.
std::string ValidatorOf(const ResponseHead& head, uint32_t* kind) {
    std::string v;
    *kind = 0;
    if (head.Get("etag", &v) && IsStrongEtag(v)) {
        *kind = ZK_DLR_ETAG;
    } else if (head.Get("last-modified", &v) && !v.empty()) {
        *kind = ZK_DLR_LAST_MODIFIED;
    } else {
        v.clear();
    }
    if (v.size() >= ZK_VALIDATOR_MAX) {
        v.clear();
        *kind = 0;
    }
    return v;
}

struct Source {
    std::string url;
    std::string validator;  // If-Range for its pieces ("" until known, for a mirror)
    bool known = false;     // answered with ranges of this resource
    bool dead = false;      // not asked again in this call
    uint32_t failures = 0;  // in a row
    uint32_t busy = 0;      // 429/503 answers in a row
    uint32_t workers = 0;
    bool usable() const { return !dead && failures < kRestAfter && busy < kBusyLimit; }
};

struct Worker {
    uint32_t source = 0;
    bool probe = false;
    std::thread thread;
    Stream* active = nullptr;  // the connection being read, for Abort (under the lock)
};

// How one piece ended.
enum class PieceEnd { Done, Busy, Status, Transport, Body, Slow, Changed, BadRange, NotPartial, WriteFailed, Stopped,
                      TooLarge, Probed };

class Engine {
public:
    Engine(const FetchSpec& spec, const FetchCallbacks& cb, FetchState* out)
        : spec_(spec), cb_(cb), out_(out), plan_(Todo(spec), kMaxPiece, kMinSteal) {
        for (size_t i = 0; i < spec.urls.size(); ++i) {
            Source s;
            s.url = spec.urls[i];
            if (i == 0) s.validator = spec.validator;
            sources_.push_back(s);
        }
        total_ = spec.total;
        if (total_) SizePieces();
        for (const Span& s : spec.todo) {
            if (s.tag >= tag_missing_.size()) tag_missing_.resize(s.tag + 1, 0);
            tag_missing_[s.tag] += s.size();
        }
        max_ = std::max<uint32_t>(1, std::min<uint32_t>(spec.max_connections, 8));
    }

    FetchEnd Run(int32_t* rc);

private:
    static std::vector<Span> Todo(const FetchSpec& spec) {
        std::vector<Span> t = spec.todo;
        if (spec.total == 0 && t.size() == 1) t[0].end = kOpenEnd;
        return t;
    }
    void SizePieces() {
        plan_.set_piece(std::min(kMaxPiece, std::max(kMinPiece, total_ / 8)));
    }

    void Spawn(uint32_t source, bool probe);
    void WorkerMain(Worker* w);
    PieceEnd Fetch(Worker* w, Client* client, uint32_t id, const Span& s);
    PieceEnd Judge(const Response& resp, Worker* w, uint32_t id, const Span& s, uint64_t* req_end);
    PieceEnd Whole(Worker* w, BodyReader* body, const Response& resp);
    void Account(Worker* w, PieceEnd e);
    bool Report(std::unique_lock<std::mutex>& lk);
    void Grow(uint64_t now);
    void StopAll();
    int32_t FailureCode() const;

    const FetchSpec& spec_;
    const FetchCallbacks& cb_;
    FetchState* out_;

    std::mutex mu_;
    std::condition_variable cv_;
    SegmentPlan plan_;
    AbortSignal stop_signal_;  // set with stop_: ends the waits of connections not yet answered
    FetchState st_;  // the call's state; out_ gets copies
    std::vector<Source> sources_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<uint64_t> tag_missing_;
    uint32_t next_tag_ = 0;
    uint64_t total_ = 0;
    uint32_t max_ = 1;
    uint32_t target_ = 1;
    uint32_t alive_ = 0;
    bool stop_ = false;
    bool accepted_ = false;     // the first answer was taken (total, validator known)
    bool probe_waiting_ = false;  // the first answer waits for the first progress report
    bool probe_go_ = false;
    bool whole_done_ = false;
    bool grow_ = false;         // more connections may be added
    FetchEnd fatal_ = FetchEnd::Done;
    bool has_fatal_ = false;
    int32_t fatal_rc_ = 0;
    int32_t last_rc_ = ZK_ERR_REQUEST;
    uint64_t last_rate_ = 0;    // bytes per step before the last addition
    uint64_t next_step_ = 0;
    uint64_t respawn_at_ = 0;   // no replacement before this time
    std::deque<std::pair<uint64_t, uint64_t>> samples_;  // (ms, bytes written)
};

void Engine::Spawn(uint32_t source, bool probe) {
    auto w = std::make_unique<Worker>();
    w->source = source;
    w->probe = probe;
    Worker* raw = w.get();
    ++alive_;
    ++sources_[source].workers;
    workers_.push_back(std::move(w));
    st_.most_connections = std::max(st_.most_connections, alive_);
    try {
        raw->thread = std::thread([this, raw] { WorkerMain(raw); });
    } catch (...) {
        --alive_;
        --sources_[source].workers;
        throw;
    }
}

void Engine::WorkerMain(Worker* w) {
    PieceEnd last = PieceEnd::Done;
    try {
        CallSession session;
        // A connection still being made or waiting for its head goes with the others.
        session.connector.StopOn(stop_signal_.get());
        for (;;) {
            uint32_t id = 0;
            Span s;
            {
                std::lock_guard<std::mutex> lk(mu_);
                if (stop_) break;
                const bool got = w->probe && !accepted_ ? plan_.TakeWhole(&id, &s) : plan_.Take(&id, &s);
                if (!got) break;
            }
            last = Fetch(w, &session.client, id, s);
            std::lock_guard<std::mutex> lk(mu_);
            plan_.Release(id);
            if (last != PieceEnd::Done || st_.whole) break;
        }
    } catch (...) {
        last = PieceEnd::Body;
    }
    std::lock_guard<std::mutex> lk(mu_);
    Account(w, last);
    --alive_;
    --sources_[w->source].workers;
    cv_.notify_all();
}

// What a piece's end means for its source, the connections and the call (under the lock).
void Engine::Account(Worker* w, PieceEnd e) {
    Source& src = sources_[w->source];
    const bool others = std::count_if(sources_.begin(), sources_.end(), [&](const Source& s) {
                            return &s != &src && s.usable();
                        }) > 0;
    auto fatal = [&](FetchEnd end, int32_t rc) {
        if (has_fatal_) return;
        has_fatal_ = true;
        fatal_ = end;
        fatal_rc_ = rc;
        stop_ = true;
    };
    auto drop = [&] {
        ++st_.dropped;
        if (target_ > 1) --target_;
        next_step_ = GetTickCount64() + 2000;
        last_rate_ = 0;
    };
    switch (e) {
        case PieceEnd::Done: case PieceEnd::Stopped: case PieceEnd::Probed: return;
        case PieceEnd::Busy:
            // The server asks for fewer: one connection fewer, and no more added; the last one
            // asks again after a pause.
            ++src.busy;
            drop();
            grow_ = false;
            if (alive_ == 1) respawn_at_ = GetTickCount64() + kBusyPauseMs;
            if (!accepted_ && !others) fatal(FetchEnd::Failed, last_rc_);
            if (!accepted_) src.busy = kBusyLimit;
            return;
        case PieceEnd::Status: case PieceEnd::Transport:
            if (e == PieceEnd::Transport) last_rc_ = ZK_ERR_REQUEST;
            if (!accepted_) {
                // The first answer did not come from this source: the next one is asked.
                src.failures = kRestAfter;
                if (!others) fatal(FetchEnd::Failed, last_rc_);
                return;
            }
            ++src.failures;
            drop();
            return;
        case PieceEnd::Body: case PieceEnd::Slow:
            ++src.failures;
            last_rc_ = ZK_ERR_BODY;
            drop();
            return;
        case PieceEnd::Changed: fatal(FetchEnd::Changed, ZK_ERR_BODY); return;
        case PieceEnd::BadRange: case PieceEnd::NotPartial:
            // A mirror that does not serve this resource's ranges is left alone.
            if (accepted_ && w->source != st_.source) {
                src.dead = true;
                drop();
                return;
            }
            if (!accepted_ && others) {
                src.dead = true;
                return;
            }
            st_.flags |= e == PieceEnd::BadRange ? ZK_DLR_BAD_RANGE : ZK_DLR_NOT_PARTIAL;
            fatal(FetchEnd::Failed, ZK_ERR_REQUEST);
            return;
        case PieceEnd::TooLarge:
            st_.flags |= ZK_DLR_TOO_LARGE;
            fatal(FetchEnd::Failed, ZK_ERR_BODY);
            return;
        case PieceEnd::WriteFailed: fatal(FetchEnd::Failed, ZK_ERR_BODY); return;
    }
}

// Whether the answer is the piece asked for; ZK_OK-like Done to read its body. *req_end: one
// past the last byte the answer carries.
PieceEnd Engine::Judge(const Response& resp, Worker* w, uint32_t id, const Span& s, uint64_t* req_end) {
    const ResponseHead& head = resp.head;
    std::unique_lock<std::mutex> lk(mu_);
    Source& src = sources_[w->source];
    const bool first = !accepted_;
    if (first) st_.status = head.status;
    if (head.status >= 400) {
        last_rc_ = head.status;
        if (first) st_.status = head.status;
        return head.status == 429 || head.status == 503 ? PieceEnd::Busy : PieceEnd::Status;
    }
    uint32_t kind = 0;
    const std::string validator = resp.framing.gzip ? std::string() : ValidatorOf(head, &kind);
    if (head.status != 206) {
        // The whole resource: the validator no longer matched (it changed), or ranges are ignored.
        if (!src.validator.empty() && validator != src.validator)
            return w->source == st_.source || first ? PieceEnd::Changed : PieceEnd::NotPartial;
        if (!first || spec_.strict) return PieceEnd::NotPartial;
        return PieceEnd::Probed;  // the caller's one-connection download of today
    }
    std::string cr_text, cl_text;
    ContentRange cr;
    uint64_t length = 0;
    const bool has_length = head.Get("content-length", &cl_text) && ParseU64(cl_text, &length);
    const uint64_t asked_last = s.end == kOpenEnd ? UINT64_MAX : s.end - 1;
    if (resp.framing.gzip || !head.Get("content-range", &cr_text) || !ParseContentRange(cr_text, &cr) ||
        !cr.satisfied || !cr.length_known || cr.first != s.first || cr.last > asked_last ||
        (spec_.strict && cr.last != asked_last) || (has_length && length != cr.last - cr.first + 1) ||
        (total_ != 0 && cr.length != total_))
        return PieceEnd::BadRange;
    // A 206 of another version (a server that ignores If-Range): never mixed in.
    if (!src.validator.empty() && !validator.empty() && validator != src.validator)
        return w->source == st_.source || first ? PieceEnd::Changed : PieceEnd::BadRange;
    if (src.validator.empty()) src.validator = validator;
    src.known = true;
    if (first) {
        if (spec_.max_size != 0 && cr.length > spec_.max_size) {
            st_.total = cr.length;
            return PieceEnd::TooLarge;
        }
        accepted_ = true;
        st_.source = w->source;
        st_.validator = validator;
        st_.validator_kind = kind;
        st_.flags |= kind;
        st_.range_first = cr.first;
        st_.range_last = cr.last;
        st_.range_length = cr.length;
        if (total_ == 0) {
            total_ = cr.length;
            plan_.Clip(total_);
            SizePieces();
        }
        st_.total = total_;
        if (!spec_.strict && !SetLength(spec_.file, total_)) return PieceEnd::WriteFailed;
        plan_.Shorten(id, cr.last + 1);
        // Other connections need the validator for If-Range, and only a large rest is worth them.
        grow_ = max_ > 1 && !validator.empty() && plan_.Missing() > kSmallTransfer;
        if (grow_ && plan_.Missing() > kStartAll) target_ = max_;
        else if (grow_ && plan_.Missing() > kStartSome) target_ = std::min<uint32_t>(max_, 4);
        next_step_ = GetTickCount64() + kGrowStepMs;
        // The caller sees the answer before its first byte is written.
        probe_waiting_ = true;
        cv_.notify_all();
        cv_.wait(lk, [&] { return probe_go_ || stop_; });
        if (stop_) return PieceEnd::Stopped;
    } else {
        plan_.Shorten(id, cr.last + 1);
    }
    *req_end = cr.last + 1;
    return PieceEnd::Done;
}

// A 200 to the first request: the whole resource from byte 0 over this one connection.
PieceEnd Engine::Whole(Worker* w, BodyReader* body, const Response& resp) {
    std::unique_lock<std::mutex> lk(mu_);
    uint32_t kind = 0;
    const std::string validator = resp.framing.gzip ? std::string() : ValidatorOf(resp.head, &kind);
    std::string cl_text;
    uint64_t length = 0;
    const bool has_length = !resp.framing.gzip && resp.head.Get("content-length", &cl_text) && ParseU64(cl_text, &length);
    accepted_ = true;
    grow_ = false;
    st_.whole = true;
    st_.source = w->source;
    st_.validator = validator;
    st_.validator_kind = kind;
    st_.flags |= kind;
    st_.total = has_length ? length : 0;
    if (spec_.max_size != 0 && st_.total > spec_.max_size) return PieceEnd::TooLarge;
    if (!SetLength(spec_.file, 0)) return PieceEnd::WriteFailed;
    st_.in_file = 0;
    probe_waiting_ = true;
    cv_.notify_all();
    cv_.wait(lk, [&] { return probe_go_ || stop_; });
    if (stop_) return PieceEnd::Stopped;
    lk.unlock();

    SpeedFloor floor(spec_.min_speed, spec_.speed_window_ms);
    floor.Start(GetTickCount64());
    std::vector<char> buf(kFileChunk);
    uint64_t at = 0;
    for (;;) {
        size_t got = 0;
        const BodyStatus bs = body->Read(buf.data(), buf.size(), &got);
        if (bs == BodyStatus::Error) return PieceEnd::Body;
        if (bs == BodyStatus::End) {
            if (has_length && at != length) return PieceEnd::Body;
            std::lock_guard<std::mutex> g(mu_);
            whole_done_ = true;
            return PieceEnd::Done;
        }
        if (!floor.Add(GetTickCount64(), got)) return PieceEnd::Slow;
        bool too_large = false;
        if (spec_.max_size != 0 && got > spec_.max_size - at) {
            got = static_cast<size_t>(spec_.max_size - at);
            too_large = true;
        }
        if (!WriteAt(spec_.file, at, buf.data(), got)) return PieceEnd::WriteFailed;
        at += got;
        {
            std::lock_guard<std::mutex> g(mu_);
            st_.written += got;
            st_.in_file = at;
        }
        if (too_large) return PieceEnd::TooLarge;
    }
}

PieceEnd Engine::Fetch(Worker* w, Client* client, uint32_t id, const Span& s) {
    HeaderList headers;
    std::string validator;
    {
        std::lock_guard<std::mutex> lk(mu_);
        validator = sources_[w->source].validator;
    }
    const std::string last = s.end == kOpenEnd ? std::string() : std::to_string(s.end - 1);
    SetHeader(&headers, "Range", "bytes=" + std::to_string(s.first) + "-" + last);
    if (!validator.empty()) SetHeader(&headers, "If-Range", validator);
    // Byte offsets only hold for the resource's own bytes: never ask for an encoding.
    SetHeader(&headers, "Accept-Encoding", "identity");

    std::unique_ptr<Response> resp;
    Failure failure;
    const uint32_t before = client->connections();
    const bool answered = client->Get(sources_[w->source].url, headers, &resp, &failure);
    {
        std::lock_guard<std::mutex> lk(mu_);
        st_.connections += client->connections() - before;
        ++st_.requests;
        if (!answered) {
            if (!accepted_) st_.status = 0;
            return stop_ ? PieceEnd::Stopped : PieceEnd::Transport;
        }
        w->active = resp->conn->stream.get();
        if (stop_) w->active->Abort();
    }
    struct Unregister {
        Engine* e;
        Worker* w;
        ~Unregister() {
            std::lock_guard<std::mutex> lk(e->mu_);
            w->active = nullptr;
        }
    } unregister{this, w};

    uint64_t req_end = 0;
    const PieceEnd judged = Judge(*resp, w, id, s, &req_end);
    if (judged == PieceEnd::Probed) return Whole(w, resp->body.get(), *resp);
    if (judged != PieceEnd::Done) return judged;

    SpeedFloor floor(spec_.min_speed, spec_.speed_window_ms);
    floor.Start(GetTickCount64());
    std::vector<char> buf(kFileChunk);
    BodyReader* body = resp->body.get();
    uint64_t at = s.first;
    for (;;) {
        size_t got = 0;
        const size_t cap = static_cast<size_t>(std::min<uint64_t>(buf.size(), req_end - at));
        const BodyStatus bs = body->Read(buf.data(), cap, &got);
        if (bs != BodyStatus::Ok) return stop_ ? PieceEnd::Stopped : PieceEnd::Body;  // ended inside the range
        if (stop_) return PieceEnd::Stopped;
        if (!floor.Add(GetTickCount64(), got)) {
            ZK_LOG(log::Level::Warn, kHttpTarget,
                   "connection below " + std::to_string(floor.min_bytes_per_s()) + " bytes/s over " +
                       std::to_string(floor.window_ms() / 1000) + " s: dropped");
            std::lock_guard<std::mutex> lk(mu_);
            st_.flags |= ZK_DLR_TOO_SLOW;
            return PieceEnd::Slow;
        }
        uint64_t fits;
        {
            std::lock_guard<std::mutex> lk(mu_);
            fits = plan_.Reserve(id, got);
        }
        if (fits > 0 && !WriteAt(spec_.file, at, buf.data(), static_cast<size_t>(fits))) return PieceEnd::WriteFailed;
        uint64_t end;
        {
            std::lock_guard<std::mutex> lk(mu_);
            plan_.Written(id, fits);
            st_.written += fits;
            const uint32_t tag = plan_.TagOf(id);
            if (tag < tag_missing_.size()) tag_missing_[tag] -= fits;
            end = plan_.End(id);
            if (fits > 0) sources_[w->source].failures = sources_[w->source].busy = 0;
        }
        at += fits;
        if (at < end) continue;
        if (at < req_end) return PieceEnd::Done;  // another connection has the rest: this one closes
        // The answer must end with its range; then its connection serves the next piece.
        char extra;
        if (body->Read(&extra, 1, &got) == BodyStatus::End) client->Release(std::move(resp));
        return PieceEnd::Done;
    }
}

// Progress to the caller, without the lock; false when it asks to stop.
bool Engine::Report(std::unique_lock<std::mutex>& lk) {
    if (!st_.whole && total_ != 0) st_.in_file = total_ - std::min(total_, plan_.Missing());
    st_.missing = st_.whole ? std::vector<Span>() : plan_.MissingSpans(kMaxTodo);
    if (st_.whole && st_.total > st_.in_file) st_.missing = {Span{st_.in_file, st_.total, 0}};
    *out_ = st_;
    std::vector<uint32_t> done;
    while (next_tag_ < tag_missing_.size() && tag_missing_[next_tag_] == 0 && (accepted_ || whole_done_))
        done.push_back(next_tag_++);
    lk.unlock();
    bool go = !cb_.progress || cb_.progress(*out_);
    for (uint32_t t : done)
        if (go && cb_.tag_done) go = cb_.tag_done(t);
    lk.lock();
    return go;
}

void Engine::Grow(uint64_t now) {
    samples_.emplace_back(now, st_.written);
    while (samples_.size() > 2 && now - samples_[1].first >= kGrowStepMs) samples_.pop_front();
    if (!grow_ || target_ >= max_ || alive_ < target_ || now < next_step_ || !plan_.HasWork()) return;
    const uint64_t rate = samples_.back().second - samples_.front().second;
    // Doubling while each step brings at least a tenth more.
    if (last_rate_ != 0 && rate * 10 < last_rate_ * 11) {
        grow_ = false;
        return;
    }
    last_rate_ = rate;
    target_ = std::min(max_, target_ * 2);
    next_step_ = now + kGrowStepMs;
}

void Engine::StopAll() {
    stop_ = true;
    stop_signal_.Set();
    for (auto& w : workers_)
        if (w->active) w->active->Abort();
    cv_.notify_all();
}

int32_t Engine::FailureCode() const {
    if (st_.written > 0) return ZK_ERR_BODY;
    return last_rc_;
}

FetchEnd Engine::Run(int32_t* rc) {
    std::unique_lock<std::mutex> lk(mu_);
    FetchEnd end = FetchEnd::Done;
    *rc = ZK_OK;
    uint64_t reported = UINT64_MAX;
    try {
        Spawn(0, true);
        for (;;) {
            cv_.wait_for(lk, std::chrono::milliseconds(kTickMs));
            if (spec_.stop_event && WaitForSingleObject(spec_.stop_event, 0) == WAIT_OBJECT_0) {
                st_.flags |= ZK_DLR_STOPPED;
                end = FetchEnd::Stopped;
                break;
            }
            if (probe_waiting_ && !probe_go_) {
                probe_waiting_ = false;
                if (!Report(lk)) {
                    st_.flags |= ZK_DLR_STOPPED;
                    end = FetchEnd::Stopped;
                    break;
                }
                reported = st_.written;
                probe_go_ = true;
                cv_.notify_all();
            }
            if (has_fatal_) {
                end = fatal_;
                *rc = fatal_rc_;
                break;
            }
            const bool complete = whole_done_ || (accepted_ && plan_.Done());
            if (complete && alive_ == 0) break;
            if (accepted_ && st_.written != reported) {
                reported = st_.written;
                if (!Report(lk)) {
                    st_.flags |= ZK_DLR_STOPPED;
                    end = FetchEnd::Stopped;
                    break;
                }
            }
            if (complete || whole_done_ || st_.whole) {
                if (alive_ == 0 && !complete) {
                    end = FetchEnd::Failed;
                    *rc = FailureCode();
                    break;
                }
                continue;
            }
            // Connections to add: the probe again elsewhere when it found no answer, a replacement
            // when all have gone, more while the throughput grows.
            Grow(GetTickCount64());
            const uint32_t want = accepted_ ? target_ : (alive_ == 0 ? 1u : 0u);
            if (alive_ == 0 && GetTickCount64() < respawn_at_) continue;
            while (alive_ < want && (!accepted_ || plan_.HasWork())) {
                int best = -1;
                for (size_t i = 0; i < sources_.size(); ++i) {
                    const Source& s = sources_[i];
                    if (!s.usable()) continue;
                    if (best < 0 || s.workers < sources_[best].workers) best = static_cast<int>(i);
                }
                if (best < 0) break;
                Spawn(static_cast<uint32_t>(best), !accepted_);
            }
            if (alive_ == 0) {
                end = FetchEnd::Failed;
                *rc = FailureCode();
                break;
            }
        }
    } catch (...) {
        end = FetchEnd::Failed;
        *rc = st_.written > 0 ? ZK_ERR_BODY : ZK_ERR_REQUEST;
    }
    StopAll();
    lk.unlock();
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
    lk.lock();
    if (end == FetchEnd::Done && !(whole_done_ || plan_.Done())) {
        end = FetchEnd::Failed;
        *rc = FailureCode();
    }
    if (end == FetchEnd::Done) {
        // The last ranges' callbacks come before the call returns.
        if (!Report(lk)) {
            st_.flags |= ZK_DLR_STOPPED;
            end = FetchEnd::Stopped;
        }
    }
    if (!st_.whole && total_ != 0) st_.in_file = total_ - std::min(total_, plan_.Missing());
    st_.missing = st_.whole ? std::vector<Span>() : plan_.MissingSpans(kMaxTodo);
    if (st_.whole && st_.total > st_.in_file) st_.missing = {Span{st_.in_file, st_.total, 0}};
    *out_ = st_;
    return end;
}

}  // namespace

FetchEnd RunFetch(const FetchSpec& spec, const FetchCallbacks& cb, FetchState* state, int32_t* rc) {
    Engine engine(spec, cb, state);
    return engine.Run(rc);
}

}  // namespace zknet
