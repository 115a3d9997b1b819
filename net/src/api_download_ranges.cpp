// zk_http_download_ranges: byte ranges of one resource into their places of an existing file,
// one request per range over the connection the previous answer left open.
#include <windows.h>

#include <algorithm>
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

// Ascending, not overlapping, each inside the resource; false for anything else.
bool RangesFit(const zk_byte_range* ranges, uint32_t count, uint64_t total, uint64_t* bytes) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const zk_byte_range& r = ranges[i];
        if (r.first > r.last || r.last >= total) return false;
        if (i > 0 && r.first <= ranges[i - 1].last) return false;
        sum += r.last - r.first + 1;  // at most total: the ranges lie apart inside it
    }
    *bytes = sum;
    return true;
}

bool Seek(HANDLE file, uint64_t offset) {
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, pos, nullptr, FILE_BEGIN) != 0;
}

class RangesCall {
public:
    RangesCall(const zk_byte_range* ranges, uint32_t count, const zk_ranges_options& opt, uint64_t bytes,
               ResultOut<zk_ranges_result>* sink)
        : ranges_(ranges), count_(count), opt_(opt), bytes_(bytes), sink_(sink), out_(sink->get()), buf_(kFileChunk) {}

    int32_t Run(const std::string& url, HANDLE file) {
        if (!Report()) return ZK_ERR_BODY;
        CallSession session;
        session.connector.StopOn(static_cast<HANDLE>(opt_.stop_event));
        int32_t rc = ZK_OK;
        for (uint32_t i = 0; i < count_ && rc == ZK_OK; ++i) rc = One(&session.client, url, file, i);
        return rc;
    }

private:
    // Progress after a write (and once before the first request); false when the caller stops.
    bool Report() {
        sink_->Sync();
        if (!opt_.progress || opt_.progress(opt_.context, out_->written, bytes_) == 0) return true;
        out_->flags |= ZK_DLR_STOPPED;
        return false;
    }

    // Whether the answer is exactly range r of the resource; ZK_OK to write its body.
    int32_t Check(const Response& resp, const zk_byte_range& r) {
        const ResponseHead& head = resp.head;
        if (head.status >= 400) return head.status;
        if (head.status != 206) {
            out_->flags |= ZK_DLR_NOT_PARTIAL;
            return ZK_ERR_REQUEST;
        }
        std::string cr_text, cl_text;
        ContentRange cr;
        uint64_t length = 0;
        const bool exact = !resp.framing.gzip && head.Get("content-range", &cr_text) &&
                           ParseContentRange(cr_text, &cr) && cr.satisfied && cr.first == r.first &&
                           cr.last == r.last && cr.length_known && cr.length == opt_.total &&
                           (!head.Get("content-length", &cl_text) ||
                            (ParseU64(cl_text, &length) && length == r.last - r.first + 1));
        if (exact) return ZK_OK;
        out_->flags |= ZK_DLR_BAD_RANGE;
        return ZK_ERR_REQUEST;
    }

    int32_t One(Client* client, const std::string& url, HANDLE file, uint32_t index) {
        const zk_byte_range& r = ranges_[index];
        // Byte offsets only hold for the resource's own bytes: never ask for an encoding.
        HeaderList headers;
        SetHeader(&headers, "Range", "bytes=" + std::to_string(r.first) + "-" + std::to_string(r.last));
        SetHeader(&headers, "If-Range", opt_.if_range);
        SetHeader(&headers, "Accept-Encoding", "identity");
        std::unique_ptr<Response> resp;
        Failure failure;
        const bool answered = client->Get(url, headers, &resp, &failure);
        out_->connections = client->connections();
        out_->requests = client->requests();
        if (!answered) return ZK_ERR_REQUEST;
        out_->status = resp->head.status;
        const int32_t checked = Check(*resp, r);
        if (checked != ZK_OK) return checked;
        if (!Seek(file, r.first)) return ZK_ERR_BODY;

        const uint64_t size = r.last - r.first + 1;
        BodyReader* body = resp->body.get();
        SpeedFloor floor(opt_.min_speed, opt_.speed_window_ms);
        floor.Start(GetTickCount64());
        for (uint64_t left = size; left > 0;) {
            size_t got = 0;
            const BodyStatus st = body->Read(buf_.data(), left < buf_.size() ? static_cast<size_t>(left) : buf_.size(), &got);
            if (st != BodyStatus::Ok) return ZK_ERR_BODY;  // ended or failed inside the range
            if (!floor.Add(GetTickCount64(), got)) {
                out_->flags |= ZK_DLR_TOO_SLOW;
                return ZK_ERR_BODY;
            }
            left -= got;
            if (!Write(file, buf_.data(), got, size)) return ZK_ERR_BODY;
        }
        if (opt_.range_done && opt_.range_done(opt_.context, index) != 0) {
            out_->flags |= ZK_DLR_STOPPED;
            return ZK_ERR_BODY;
        }
        // The answer must end with its range; then its connection can serve the next request.
        char extra;
        size_t got = 0;
        if (body->Read(&extra, 1, &got) != BodyStatus::End) return ZK_ERR_BODY;
        client->Release(std::move(resp));
        return ZK_OK;
    }

    // Writes at the file's position; a range written in full counts as done at once.
    bool Write(HANDLE file, const char* p, size_t n, uint64_t size) {
        while (n > 0) {
            DWORD done = 0;
            if (!WriteFile(file, p, static_cast<DWORD>(n), &done, nullptr) || done == 0) return false;
            out_->written += done;
            out_->partial += done;
            if (out_->partial == size) {
                ++out_->ranges_done;
                out_->partial = 0;
            }
            if (!Report()) return false;
            p += done;
            n -= done;
        }
        return true;
    }

    const zk_byte_range* ranges_;
    uint32_t count_;
    const zk_ranges_options& opt_;
    uint64_t bytes_;
    ResultOut<zk_ranges_result>* sink_;
    zk_ranges_result* out_;
    std::vector<char> buf_;
};

// More than one connection, or mirrors: the parallel fetch, every answer exactly its piece.
int32_t Parallel(const std::string& url, HANDLE file, const zk_byte_range* ranges, uint32_t count,
                 const zk_ranges_options& opt, uint64_t bytes, ResultOut<zk_ranges_result>* sink) {
    zk_ranges_result* out = sink->get();
    FetchSpec spec;
    spec.urls.push_back(url);
    for (uint32_t i = 0; opt.mirrors && i < opt.mirror_count; ++i)
        if (opt.mirrors[i]) spec.urls.push_back(zk::SanitizeUtf8(opt.mirrors[i]));
    spec.file = file;
    for (uint32_t i = 0; i < count; ++i) spec.todo.push_back(Span{ranges[i].first, ranges[i].last + 1, i});
    spec.total = opt.total;
    spec.validator = opt.if_range;
    spec.strict = true;
    spec.max_connections = opt.max_connections;
    spec.min_speed = opt.min_speed;
    spec.speed_window_ms = opt.speed_window_ms;
    spec.stop_event = static_cast<HANDLE>(opt.stop_event);
    auto fill = [&](const FetchState& st) {
        out->status = st.status;
        out->flags |= st.flags & (ZK_DLR_BAD_RANGE | ZK_DLR_NOT_PARTIAL | ZK_DLR_TOO_SLOW);
        out->written = st.written;
        out->connections = st.connections;
        out->requests = st.requests;
        out->most_connections = st.most_connections;
        out->dropped = st.dropped;
        out->todo_count = 0;
        for (const Span& m : st.missing) {
            if (out->todo_count == ZK_TODO_MAX) break;
            out->todo[out->todo_count++] = zk_byte_range{m.first, m.end - 1};
        }
        // What of the first range not yet done is in place from its first byte on.
        out->partial = 0;
        if (out->ranges_done < count) {
            const zk_byte_range& r = ranges[out->ranges_done];
            uint64_t low = r.last + 1;
            for (const Span& m : st.missing)
                if (m.end > r.first && m.first <= r.last) {
                    low = std::max(m.first, r.first);
                    break;
                }
            out->partial = low - r.first;
            if (low > r.last) out->partial = 0;
        }
    };
    FetchCallbacks cb;
    cb.progress = [&](const FetchState& st) {
        fill(st);
        sink->Sync();
        if (opt.progress && opt.progress(opt.context, st.written, bytes) != 0) return false;
        return true;
    };
    cb.tag_done = [&](uint32_t index) {
        ++out->ranges_done;
        out->partial = 0;
        sink->Sync();
        return !opt.range_done || opt.range_done(opt.context, index) == 0;
    };
    if (opt.progress && opt.progress(opt.context, 0, bytes) != 0) {
        out->flags |= ZK_DLR_STOPPED;
        return ZK_ERR_BODY;
    }
    FetchState st;
    int32_t rc = ZK_OK;
    const FetchEnd end = RunFetch(spec, cb, &st, &rc);
    fill(st);
    switch (end) {
        case FetchEnd::Done: return ZK_OK;
        case FetchEnd::Stopped: out->flags |= ZK_DLR_STOPPED; return ZK_ERR_BODY;
        case FetchEnd::Changed: out->flags |= ZK_DLR_NOT_PARTIAL; return ZK_ERR_REQUEST;
        case FetchEnd::Failed: return rc;
    }
    return rc;
}

int32_t DownloadRanges(const char* url_arg, const char* save_arg, const zk_byte_range* ranges, uint32_t count,
                       const zk_ranges_options& opt, ResultOut<zk_ranges_result>* sink) {
    uint64_t bytes = 0;
    if (count == 0 || opt.total == 0 || !RangesFit(ranges, count, opt.total, &bytes)) return ZK_ERR_ARGUMENT;
    if (!opt.if_range || !*opt.if_range || !IsValidatorText(opt.if_range)) return ZK_ERR_ARGUMENT;
    const std::string url = zk::SanitizeUtf8(url_arg);
    const std::string save = zk::SanitizeUtf8(save_arg);
    const std::wstring path = zk::WideFromUtf8Lossy(save);
    if (path.empty() || !zk::PlainFileSize(path)) return ZK_ERR_ARGUMENT;
    ZK_LOG(log::Level::Info, kHttpTarget,
           "http ranges call url:" + log::MaskSecrets(url) + ", save_file:" + save + ", ranges:" +
               std::to_string(count) + ", bytes:" + std::to_string(bytes));
    // Opened once and never truncated: the bytes between the ranges are the caller's.
    const zk::KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ZK_ERR_REQUEST;
    if (opt.max_connections > 1 || (opt.mirrors && opt.mirror_count > 0))
        return Parallel(url, file.get(), ranges, count, opt, bytes, sink);
    return RangesCall(ranges, count, opt, bytes, sink).Run(url, file.get());
}

int32_t HttpDownloadRanges(const char* url, const char* save_file, const zk_byte_range* ranges, uint32_t count,
                           const zk_ranges_options* options, zk_ranges_result* result) {
    EnsureInitialized();
    ResultOut<zk_ranges_result> sink(result, ZK_V1_SIZE(zk_ranges_result, most_connections));
    if (!sink.ok()) return ZK_ERR_ARGUMENT;
    zk_ranges_options opt;
    if (!url || !save_file || !ranges || !ReadOptions(options, ZK_V1_SIZE(zk_ranges_options, max_connections), &opt))
        return ZK_ERR_ARGUMENT;
    int32_t rc;
    try {
        rc = DownloadRanges(url, save_file, ranges, count, opt, &sink);
    } catch (...) {
        rc = sink.get()->status == 0 ? ZK_ERR_REQUEST : ZK_ERR_BODY;
    }
    // The caller's stop, wherever it ended the call.
    if (rc != ZK_OK && opt.stop_event && WaitForSingleObject(static_cast<HANDLE>(opt.stop_event), 0) == WAIT_OBJECT_0)
        sink.get()->flags |= ZK_DLR_STOPPED;
    sink.Sync();
    return rc;
}

}  // namespace
}  // namespace zknet

extern "C" int32_t ZK_NET_CALL zk_http_download_ranges(const char* url, const char* save_file,
                                                      const zk_byte_range* ranges, uint32_t count,
                                                      const zk_ranges_options* options, zk_ranges_result* result) {
    try {
        return zknet::HttpDownloadRanges(url, save_file, ranges, count, options, result);
    } catch (...) {
        return ZK_ERR_REQUEST;
    }
}
