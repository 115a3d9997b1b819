#include "chunk_fetch.h"

#include <winioctl.h>

#include <iterator>
#include <optional>

#include "archive_check.h"
#include "disk_names.h"
#include "install_names.h"
#include "range_probe.h"
#include "zk_net.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"
#include "zkbase/text.h"

namespace {

const DWORD kPausesMs[] = {1000, 2000, 4000};
// Spans larger than this in all are fetched over several connections.
const uint64_t kSeveralFrom = 4u << 20;

bool ReadSpan(HANDLE h, uint64_t at, uint8_t* out, uint64_t n) {
    while (n > 0) {
        OVERLAPPED o = {};
        o.Offset = static_cast<DWORD>(at);
        o.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD got = 0;
        if (!ReadFile(h, out, want, &got, &o) || got == 0) return false;
        out += got;
        at += got;
        n -= got;
    }
    return true;
}

struct Call {
    HANDLE file = nullptr;
    const std::vector<PackSpan>* spans = nullptr;
    size_t first = 0;      // spans[first] is the call's range 0
    size_t delivered = 0;  // spans handed to arrived so far
    const std::function<bool(size_t, const uint8_t*, size_t)>* arrived = nullptr;
    const std::function<void(uint64_t, uint64_t)>* progress = nullptr;
    uint64_t before = 0, total = 0;
    bool stopped = false;
    std::vector<uint8_t> buf;
};

int32_t ZK_NET_CALL OnProgress(void* context, uint64_t written, uint64_t) {
    auto* c = static_cast<Call*>(context);
    if (*c->progress) (*c->progress)(c->before + written, c->total);
    return 0;
}

int32_t ZK_NET_CALL OnRangeDone(void* context, uint32_t index) {
    auto* c = static_cast<Call*>(context);
    try {
        const size_t i = c->first + index;
        const PackSpan& s = (*c->spans)[i];
        c->buf.resize(static_cast<size_t>(s.length));
        if (!ReadSpan(c->file, s.offset, c->buf.data(), s.length) || !(*c->arrived)(i, c->buf.data(), c->buf.size())) {
            c->stopped = true;
            return 1;
        }
        c->delivered = i + 1;
        return 0;
    } catch (...) {
        c->stopped = true;
        return 1;
    }
}

class Landing {
public:
    explicit Landing(std::wstring path) : path_(std::move(path)) {}
    ~Landing() {
        file_.reset();
        DeleteEntryFile(path_);
    }
    bool Create(uint64_t length) {
        file_ = zk::CreateOwnFile(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (!file_) return false;
        // Bytes never fetched take no room where the volume keeps a file sparse.
        DWORD ignored = 0;
        DeviceIoControl(file_.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(length);
        return SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get());
    }
    HANDLE get() const { return file_.get(); }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    zk::KernelHandle file_;
};

}  // namespace

bool FetchCheckedBytes(const std::wstring& url, const std::wstring& folder, uint64_t size, const std::string& sha256,
                       std::string* out, int32_t* rc, ChunkFetchStats* stats) {
    *rc = ZK_ERR_ARGUMENT;
    const std::wstring path = folder + kChunkPackName;
    const std::optional<std::string> u = zk::Utf8FromWide(url), file = zk::Utf8FromWide(path);
    if (!u || !file || size == 0) return false;
    if (!zk::CreateOwnFile(path, GENERIC_WRITE, 0)) return false;
    zk_download_options opt{};
    opt.struct_size = sizeof opt;
    opt.max_size = size;
    zk_download_result res{};
    res.struct_size = sizeof res;
    *rc = zk_http_download_ex(u->c_str(), file->c_str(), &opt, &res);
    if (stats) {
        stats->bytes += res.written;
        ++stats->requests;
        ++stats->connections;
    }
    const bool fetched = *rc == ZK_OK && (res.flags & ZK_DLR_COMPLETE) && ArchiveMatches(path, size, sha256);
    std::optional<std::string> bytes = fetched ? zk::ReadSmallFile(path, size) : std::nullopt;
    DeleteEntryFile(path);
    if (!bytes || bytes->size() != size) return false;
    *out = std::move(*bytes);
    return true;
}

PackFetch FetchPackSpans(const std::wstring& url, uint64_t size, const std::wstring& folder,
                         const std::vector<PackSpan>& spans,
                         const std::function<bool(size_t index, const uint8_t* data, size_t n)>& arrived,
                         const std::function<void(uint64_t, uint64_t)>& progress, ChunkFetchStats* stats) {
    if (spans.empty()) return PackFetch::kDone;
    uint64_t total = 0, last = 0;
    for (const PackSpan& s : spans) {
        if (s.length == 0 || s.offset < last || s.offset > size || s.length > size - s.offset) return PackFetch::kFailed;
        last = s.offset + s.length;
        total += s.length;
    }
    Landing landing(folder + kChunkPackName);
    const std::optional<std::string> u = zk::Utf8FromWide(url), file = zk::Utf8FromWide(landing.Path());
    if (!u || !file || !landing.Create(size - 1)) return PackFetch::kFailed;

    zk_download_result probe{};
    const bool probed = ProbeRanges(*u, *file, size, size - 1, &probe);
    if (stats) {
        stats->bytes += probe.written;
        ++stats->requests;
        ++stats->connections;
    }
    if (!probed) return PackFetch::kFailed;
    const std::string validator = probe.validator;

    Call call;
    call.file = landing.get();
    call.spans = &spans;
    call.arrived = &arrived;
    call.progress = &progress;
    call.total = total;
    size_t retries = 0;
    for (;;) {
        call.first = call.delivered;
        call.before = 0;
        for (size_t i = 0; i < call.first; ++i) call.before += spans[i].length;
        if (call.first == spans.size()) return PackFetch::kDone;
        std::vector<zk_byte_range> ranges;
        for (size_t i = call.first; i < spans.size(); ++i)
            ranges.push_back({spans[i].offset, spans[i].offset + spans[i].length - 1});
        zk_ranges_options opt{};
        opt.struct_size = sizeof opt;
        opt.if_range = validator.c_str();
        opt.total = size;
        opt.context = &call;
        opt.progress = &OnProgress;
        opt.range_done = &OnRangeDone;
        opt.max_connections = total - call.before > kSeveralFrom ? ZK_MAX_CONNECTIONS : 1;
        zk_ranges_result res{};
        res.struct_size = sizeof res;
        const int32_t rc = zk_http_download_ranges(u->c_str(), file->c_str(), ranges.data(),
                                                   static_cast<uint32_t>(ranges.size()), &opt, &res);
        if (stats) {
            stats->bytes += res.written;
            stats->requests += res.requests;
            stats->connections += res.connections;
        }
        if (call.stopped) return PackFetch::kStopped;
        if (rc == ZK_OK) {
            if (call.delivered == spans.size()) return PackFetch::kDone;
            return PackFetch::kFailed;  // the library's word and its count disagree: no endless asking
        }
        if ((res.flags & (ZK_DLR_NOT_PARTIAL | ZK_DLR_BAD_RANGE)) || (rc >= 400 && rc < ZK_ERR_ARGUMENT))
            return PackFetch::kFailed;
        if (res.written == 0 || retries == std::size(kPausesMs)) return PackFetch::kFailed;
        Sleep(kPausesMs[retries++]);
    }
}

std::wstring ChunkUrl(const std::wstring& listUrl, const std::wstring& name) {
    size_t end = listUrl.find_first_of(L"?#");
    if (end == std::wstring::npos) end = listUrl.size();
    const size_t slash = listUrl.rfind(L'/', end);
    return (slash == std::wstring::npos ? listUrl : listUrl.substr(0, slash + 1)) + name;
}
