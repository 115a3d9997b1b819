// zk_http_download_ex: a download that continues a partial file (Range, If-Range), checks what
// the server answers, stops at a size limit or when the caller asks, and reports validators.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "init.h"
#include "log.h"
#include "parallel_fetch.h"
#include "range.h"
#include "session.h"
#include "speed_floor.h"
#include "zk_net.h"
#include "zkbase/files.h"
#include "zkbase/handles.h"
#include "zkbase/text.h"

namespace zknet {
namespace {

void StoreValidator(const ResponseHead& head, zk_download_result* out) {
    std::string v;
    uint32_t kind = 0;
    if (head.Get("etag", &v) && IsStrongEtag(v)) {
        kind = ZK_DLR_ETAG;
    } else if (head.Get("last-modified", &v) && !v.empty()) {
        kind = ZK_DLR_LAST_MODIFIED;
    }
    if (kind == 0 || v.size() >= sizeof out->validator) return;  // one that does not fit is no use
    std::memcpy(out->validator, v.c_str(), v.size() + 1);
    out->flags |= kind;
}

// Where the body goes and how much of it may come.
struct Plan {
    uint64_t start = 0;             // file offset of the first body byte
    uint64_t expected = UINT64_MAX; // body bytes a 206 announced (UINT64_MAX: no such bound)
    uint64_t declared_end = 0;      // start + declared body size, 0 when unknown
};

using ResultSink = ResultOut<zk_download_result>;

class Copier {
public:
    Copier(HANDLE file, const zk_download_options& opt, ResultSink* sink)
        : file_(file), opt_(opt), sink_(sink), out_(sink->get()), floor_(opt.min_speed, opt.speed_window_ms) {}

    // Reports progress; false when the caller asked to stop.
    bool Report(uint64_t in_file) {
        sink_->Sync();
        if (!opt_.progress || opt_.progress(opt_.context, in_file, out_->total) == 0) return true;
        out_->flags |= ZK_DLR_STOPPED;
        return false;
    }

    int32_t Run(BodyReader* body, const Plan& plan) {
        uint64_t in_file = plan.start;
        if (!Report(in_file)) return ZK_ERR_BODY;
        std::vector<char> chunk(kFileChunk);
        char* const buf = chunk.data();
        floor_.Start(GetTickCount64());
        for (;;) {
            size_t got = 0;
            BodyStatus st = body->Read(buf, chunk.size(), &got);
            if (st == BodyStatus::Error) return ZK_ERR_BODY;
            if (st == BodyStatus::End)
                return plan.expected == UINT64_MAX || out_->written == plan.expected ? ZK_OK : ZK_ERR_BODY;
            if (!floor_.Add(GetTickCount64(), got)) {
                ZK_LOG(log::Level::Warn, kHttpTarget,
                       "body below " + std::to_string(floor_.min_bytes_per_s()) + " bytes/s over " +
                           std::to_string(floor_.window_ms() / 1000) + " s: dropped");
                out_->flags |= ZK_DLR_TOO_SLOW;
                return ZK_ERR_BODY;
            }
            // A 206 body longer than its range: what fits the range is written, the rest never.
            bool overrun = plan.expected != UINT64_MAX && got > plan.expected - out_->written;
            if (overrun) got = static_cast<size_t>(plan.expected - out_->written);
            const uint64_t room = in_file < opt_.max_size ? opt_.max_size - in_file : 0;
            bool too_large = opt_.max_size != 0 && got > room;
            if (too_large) got = static_cast<size_t>(room);
            if (!Write(buf, got, &in_file)) return ZK_ERR_BODY;
            if (too_large) {
                out_->flags |= ZK_DLR_TOO_LARGE;
                return ZK_ERR_BODY;
            }
            if (overrun) return ZK_ERR_BODY;
        }
    }

private:
    bool Write(const char* p, size_t n, uint64_t* in_file) {
        while (n > 0) {
            DWORD done = 0;
            if (!WriteFile(file_, p, static_cast<DWORD>(n), &done, nullptr) || done == 0) return false;
            out_->written += done;
            *in_file += done;
            if (!Report(*in_file)) return false;
            p += done;
            n -= done;
        }
        return true;
    }

    HANDLE file_;
    const zk_download_options& opt_;
    ResultSink* sink_;
    zk_download_result* out_;
    SpeedFloor floor_;
};

// What the answer's head means for the file: status, total, range and validator into *out, and
// where the body goes. ZK_OK to go on, else the call's result.
int32_t PlanBody(const Response& resp, const zk_download_options& opt, zk_download_result* out, Plan* plan) {
    const bool range = (opt.flags & ZK_DL_RANGE) != 0;
    const ResponseHead& head = resp.head;
    out->status = head.status;
    std::string cr_text;
    ContentRange cr;
    const bool has_cr = head.Get("content-range", &cr_text) && ParseContentRange(cr_text, &cr);
    if (head.status >= 400) {
        if (head.status == 416 && has_cr && !cr.satisfied) out->total = cr.length;
        return head.status;
    }

    std::string cl_text;
    uint64_t length = 0;
    const bool has_length = head.Get("content-length", &cl_text) && ParseU64(cl_text, &length);
    // A body we decode is no longer the resource's bytes: no total, no validator, no resuming.
    const bool decoded = resp.framing.gzip;
    if (head.status == 206) {
        const uint64_t span = has_cr && cr.satisfied ? cr.last - cr.first + 1 : 0;
        if (!range || decoded || !has_cr || !cr.satisfied || cr.first != opt.offset ||
            (has_length && length != span)) {
            out->flags |= ZK_DLR_BAD_RANGE;
            return ZK_ERR_REQUEST;
        }
        out->range_start = cr.first;
        out->range_end = cr.last;
        out->range_length = cr.length_known ? cr.length : 0;
        out->total = out->range_length;
        plan->start = opt.offset;
        plan->expected = span;
        plan->declared_end = cr.last + 1;
    } else {
        if (range) out->flags |= ZK_DLR_RESTARTED;
        plan->start = range ? 0 : opt.offset;
        if (has_length && !decoded) {
            out->total = length;
            plan->declared_end = plan->start + length;
        }
    }
    if (!decoded) StoreValidator(head, out);
    if (opt.max_size != 0 &&
        (plan->start > opt.max_size || plan->declared_end > opt.max_size || out->total > opt.max_size)) {
        out->flags |= ZK_DLR_TOO_LARGE;
        return ZK_ERR_BODY;
    }
    return ZK_OK;
}

// The file opened for writing at start: the first bytes kept, the rest cut. A file that shrank
// meanwhile would grow a hole of zeros instead, so it fails like a file that cannot be opened.
zk::KernelHandle OpenAt(const std::wstring& path, uint64_t start) {
    if (path.empty()) return zk::KernelHandle();
    zk::KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return file;
    LARGE_INTEGER size, pos;
    pos.QuadPart = static_cast<LONGLONG>(start);
    if (!GetFileSizeEx(file.get(), &size) || static_cast<uint64_t>(size.QuadPart) < start ||
        !SetFilePointerEx(file.get(), pos, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()))
        file.reset();
    return file;
}

// The whole call; *out is filled on the way.
int32_t Segments(const std::string& url, const std::wstring& path, const zk_download_options& opt, ResultSink* sink);

int32_t Download(const char* url_arg, const char* save_arg, const zk_download_options& opt, ResultSink* sink) {
    zk_download_result* out = sink->get();
    const bool range = (opt.flags & (ZK_DL_RANGE | ZK_DL_SEGMENTS)) != 0;
    const char* if_range = range && opt.if_range && *opt.if_range ? opt.if_range : nullptr;
    if (if_range && !IsValidatorText(if_range)) return ZK_ERR_ARGUMENT;
    const std::string url = zk::SanitizeUtf8(url_arg);
    const std::string save = zk::SanitizeUtf8(save_arg);
    const std::wstring path = zk::WideFromUtf8Lossy(save);
    if (opt.offset > 0) {
        const std::optional<uint64_t> size = zk::PlainFileSize(path);
        if (!size || *size < opt.offset) return ZK_ERR_ARGUMENT;
    }
    if (opt.flags & ZK_DL_SEGMENTS) return Segments(url, path, opt, sink);
    ZK_LOG(log::Level::Info, kHttpTarget,
           "http download call url:" + log::MaskSecrets(url) + ", save_file:" + save +
               ", offset:" + std::to_string(opt.offset));

    // Byte offsets only hold for the resource's own bytes: never ask for an encoding.
    HeaderList headers;
    if (range) {
        SetHeader(&headers, "Range", "bytes=" + std::to_string(opt.offset) + "-");
        if (if_range) SetHeader(&headers, "If-Range", if_range);
    }
    SetHeader(&headers, "Accept-Encoding", "identity");

    CallSession session;
    session.connector.StopOn(static_cast<HANDLE>(opt.stop_event));
    std::unique_ptr<Response> resp;
    Failure failure;
    if (!session.client.Get(url, headers, &resp, &failure)) return ZK_ERR_REQUEST;
    Plan plan;
    const int32_t planned = PlanBody(*resp, opt, out, &plan);
    if (planned != ZK_OK) return planned;
    const zk::KernelHandle file = OpenAt(path, plan.start);
    if (!file) return ZK_ERR_REQUEST;

    int32_t rc;
    try {
        rc = Copier(file.get(), opt, sink).Run(resp->body.get(), plan);
    } catch (...) {
        rc = ZK_ERR_BODY;
    }
    if (rc == ZK_OK) {
        const bool whole = out->status == 206 ? out->range_length != 0 && out->range_end + 1 == out->range_length
                                              : plan.start == 0;
        if (whole) out->flags |= ZK_DLR_COMPLETE;
    }
    return rc;
}

// The spans an earlier result left, checked: ascending, apart, inside total. False if not.
bool TodoSpans(const zk_download_options& opt, std::vector<Span>* out) {
    if (opt.total == 0 || !opt.todo) return false;
    for (uint32_t i = 0; i < opt.todo_count; ++i) {
        const zk_byte_range& r = opt.todo[i];
        if (r.first > r.last || r.last >= opt.total || (i > 0 && r.first <= opt.todo[i - 1].last)) return false;
        out->push_back(Span{r.first, r.last + 1, 0});
    }
    return true;
}

void Fill(const FetchState& st, bool restarted, uint64_t written_before, zk_download_result* out) {
    out->status = st.status;
    out->flags = (out->flags & (ZK_DLR_TOO_SLOW | ZK_DLR_RESTARTED)) | st.flags;
    if (restarted || st.whole) out->flags |= ZK_DLR_RESTARTED;
    out->written = written_before + st.written;
    out->total = st.total;
    out->range_start = st.range_first;
    out->range_end = st.range_last;
    out->range_length = st.range_length;
    out->validator[0] = '\0';
    if (st.validator.size() < sizeof out->validator)
        std::memcpy(out->validator, st.validator.c_str(), st.validator.size() + 1);
    out->connections = std::max(out->connections, st.most_connections);
    out->dropped = st.dropped;
    out->source = st.source;
    out->todo_count = 0;
    for (const Span& m : st.missing) {
        if (out->todo_count == ZK_TODO_MAX) break;
        out->todo[out->todo_count++] = zk_byte_range{m.first, m.end - 1};
    }
}

// ZK_DL_SEGMENTS: several connections and the mirrors, through the parallel fetch.
int32_t Segments(const std::string& url, const std::wstring& path, const zk_download_options& opt, ResultSink* sink) {
    zk_download_result* out = sink->get();
    FetchSpec spec;
    spec.urls.push_back(url);
    for (uint32_t i = 0; opt.mirrors && i < opt.mirror_count; ++i)
        if (opt.mirrors[i]) spec.urls.push_back(zk::SanitizeUtf8(opt.mirrors[i]));
    const bool resumed = opt.todo_count > 0;
    if (resumed) {
        if (!TodoSpans(opt, &spec.todo) || !zk::PlainFileSize(path)) return ZK_ERR_ARGUMENT;
        spec.total = opt.total;
    } else {
        spec.todo.push_back(Span{opt.offset, opt.offset + 1, 0});  // open: the length comes with the answer
    }
    spec.validator = opt.if_range && *opt.if_range ? opt.if_range : "";
    spec.max_connections = opt.max_connections ? opt.max_connections : ZK_MAX_CONNECTIONS;
    spec.max_size = opt.max_size;
    spec.min_speed = opt.min_speed;
    spec.speed_window_ms = opt.speed_window_ms;
    spec.stop_event = static_cast<HANDLE>(opt.stop_event);
    ZK_LOG(log::Level::Info, kHttpTarget,
           "http download call url:" + log::MaskSecrets(url) + ", save_file:" + zk::Utf8FromWideLossy(path) +
               ", offset:" + std::to_string(opt.offset) + ", segments:" + std::to_string(spec.todo.size()) +
               ", mirrors:" + std::to_string(spec.urls.size() - 1));

    // A resumed file keeps every byte; otherwise the first offset bytes, the rest cut.
    zk::KernelHandle file;
    if (resumed) {
        file.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    } else {
        file = OpenAt(path, opt.offset);
    }
    if (!file) return ZK_ERR_REQUEST;
    spec.file = file.get();

    bool restarted = false;
    uint64_t written_before = 0;
    FetchCallbacks cb;
    cb.progress = [&](const FetchState& st) {
        Fill(st, restarted, written_before, out);
        sink->Sync();
        return !opt.progress || opt.progress(opt.context, st.in_file, st.total) == 0;
    };
    for (;;) {
        FetchState st;
        int32_t rc = ZK_OK;
        const FetchEnd end = RunFetch(spec, cb, &st, &rc);
        Fill(st, restarted, written_before, out);
        if (end == FetchEnd::Changed && !restarted) {
            // The resource changed under the call: once more from byte 0, as a new version.
            ZK_LOG(log::Level::Info, kHttpTarget, "the resource changed during the download: from byte 0 again");
            LARGE_INTEGER zero{};
            if (!SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) return ZK_ERR_BODY;
            restarted = true;
            written_before = out->written;
            spec.todo = {Span{0, 1, 0}};
            spec.total = 0;
            spec.validator.clear();
            out->flags |= ZK_DLR_RESTARTED;
            continue;
        }
        switch (end) {
            case FetchEnd::Done: out->flags |= ZK_DLR_COMPLETE; return ZK_OK;
            case FetchEnd::Stopped: out->flags |= ZK_DLR_STOPPED; return ZK_ERR_BODY;
            case FetchEnd::Changed: return ZK_ERR_BODY;
            case FetchEnd::Failed: return rc;
        }
        return rc;
    }
}

int32_t HttpDownloadEx(const char* url, const char* save_file, const zk_download_options* options,
                       zk_download_result* result) {
    EnsureInitialized();
    // Filled in place, so that the progress function can read the answer (status, total, range,
    // validator) from its first call on, before the first body byte is written.
    ResultSink sink(result, ZK_V1_SIZE(zk_download_result, connections));
    if (!sink.ok()) return ZK_ERR_ARGUMENT;
    zk_download_result* out = sink.get();
    int32_t rc = ZK_ERR_ARGUMENT;
    zk_download_options opt{};
    if (url && save_file && ReadOptions(options, ZK_V1_SIZE(zk_download_options, max_connections), &opt)) {
        try {
            rc = Download(url, save_file, opt, &sink);
        } catch (...) {
            rc = out->status == 0 ? ZK_ERR_REQUEST : ZK_ERR_BODY;
        }
    }
    // The caller's stop, wherever it ended the call.
    if (rc != ZK_OK && opt.stop_event && WaitForSingleObject(static_cast<HANDLE>(opt.stop_event), 0) == WAIT_OBJECT_0)
        out->flags |= ZK_DLR_STOPPED;
    sink.Sync();
    return rc;
}

}  // namespace
}  // namespace zknet

extern "C" int32_t ZK_NET_CALL zk_http_download_ex(const char* url, const char* save_file,
                                                  const zk_download_options* options, zk_download_result* result) {
    try {
        return zknet::HttpDownloadEx(url, save_file, options, result);
    } catch (...) {
        return ZK_ERR_REQUEST;
    }
}
