#include "package_copy.h"

#include <winioctl.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "disk_names.h"
#include "install_names.h"
#include "range_probe.h"
#include "record_bytes.h"
#include "zk_net.h"
#include "zkbase/diagnostics.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"
#include "zkbase/last_error.h"
#include "zkbase/text.h"

namespace {

const char kMagic[4] = {'Z', 'K', 'P', 'R'};
const uint32_t kVersion = 1;
const uint32_t kMaxText = 1u << 16;
const uint32_t kMaxSpans = 1u << 20;

// Where a fresh copy begins: a 7z keeps its headers at the end, so its tail is asked for first,
// a sixteenth of the package within these bounds (what the headers of small and of large
// packages take).
const uint64_t kMinTail = 4u << 10;
const uint64_t kMaxTail = 128u << 10;
// A part the reader asks for that is not on disk is fetched with at least this much after it:
// headers are read in small pieces, and the signature header is 32 bytes.
const uint64_t kReadAhead = 4u << 10;
// What may be written before the record lists it: a run that ends loses at most this much.
const uint64_t kPersistEvery = 8u << 20;
const DWORD kPausesMs[] = {1000, 2000, 4000};
// What a copy that already holds every wanted part asks for again to confirm it.
const uint64_t kConfirmBytes = 32;

std::string Serialize(const PackageRecord& r) {
    using record_bytes::PutU32;
    using record_bytes::PutU64;
    std::string out;
    record_bytes::PutHead(out, kMagic, kVersion, r.size, r.url, r.validator);
    PutU32(out, static_cast<uint32_t>(r.sha256.size()));
    out += r.sha256;
    PutU32(out, static_cast<uint32_t>(r.present.size()));
    for (const ByteSpan& s : r.present) {
        PutU64(out, s.begin);
        PutU64(out, s.end);
    }
    PutU32(out, record_bytes::Crc(out.data(), out.size()));
    return out;
}

}  // namespace

bool ReadPackageRecord(const std::wstring& path, PackageRecord* out) {
    const std::optional<std::string> bytes = zk::ReadSmallFile(path, 64u << 20);
    if (!bytes) return false;
    record_bytes::Reader r(*bytes);
    uint32_t count = 0;
    PackageRecord rec;
    if (!r.Head(kMagic, kVersion, kMaxText, &rec.size, &rec.url, &rec.validator) ||
        !r.Sized(kMaxText, &rec.sha256) || !r.U32(&count) || count > kMaxSpans)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        ByteSpan s;
        if (!r.U64(&s.begin) || !r.U64(&s.end) || s.begin >= s.end || s.end > rec.size) return false;
        rec.present.push_back(s);
    }
    if (!r.End()) return false;
    *out = std::move(rec);
    return true;
}

bool WritePackageRecord(const std::wstring& path, const std::wstring& staging, const PackageRecord& record) {
    if (record.url.size() > kMaxText || record.validator.size() > kMaxText || record.present.size() > kMaxSpans)
        return false;
    return zk::ReplaceFileDurably(path, staging, Serialize(record));
}

PackageCopy::PackageCopy(std::wstring folder, std::wstring url, uint64_t size, std::string sha256)
    : folder_(std::move(folder)),
      url_(std::move(url)),
      path_(folder_ + kPackageCopyName),
      recordPath_(folder_ + kPackageRecordName),
      size_(size),
      sha256_(std::move(sha256)) {
    from_ = url_;
}

bool PackageCopy::OpenFile(DWORD disposition) {
    // zk_net writes the parts through a handle of its own: both may write, and the copy may go.
    file_.reset(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file_);
}

bool PackageCopy::Open() {
    try {
        PackageRecord rec;
        const auto known = [this](const std::wstring& u) {
            return u == url_ || std::find(mirrorUrls_.begin(), mirrorUrls_.end(), u) != mirrorUrls_.end();
        };
        if (ReadPackageRecord(recordPath_, &rec) && known(rec.url) && rec.size == size_ && rec.sha256 == sha256_ &&
            !rec.validator.empty() && zk::PlainFileSize(path_) == size_ &&
            zk::EntryAt(path_) == zk::EntryKind::kFile && OpenFile(OPEN_EXISTING)) {
            SetSource(rec.url);
            validator_ = rec.validator;
            present_ = ByteRangeSet(rec.present);
            // Until the server answers a request with If-Range, the copy is only what an earlier
            // run (or anything else) left.
            confirmed_ = false;
            return true;
        }
        return Fresh();
    } catch (...) {
        Discard();
        return false;
    }
}


bool PackageCopy::Fresh() {
    Discard();
    if (size_ == 0) return false;
    const uint64_t tail = std::min(size_, std::max(kMinTail, std::min(kMaxTail, size_ / 16)));
    // Created new: never through a link or anything else left at the name.
    file_ = zk::CreateOwnFile(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!file_) return false;
    // Parts never fetched take no room where the volume can keep a file sparse.
    DWORD ignored = 0;
    DeviceIoControl(file_.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size_ - tail);
    if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get())) {
        Discard();
        return false;
    }
    const std::optional<std::string> path = zk::Utf8FromWide(path_);
    if (!path) {
        Discard();
        return false;
    }
    // The origin first; where it does not serve the package by ranges, the mirrors in turn.
    std::vector<std::wstring> sources{url_};
    sources.insert(sources.end(), mirrorUrls_.begin(), mirrorUrls_.end());
    zk_download_result probe{};
    bool answered = false;
    for (const std::wstring& source : sources) {
        const std::optional<std::string> url = zk::Utf8FromWide(source);
        if (!url) continue;
        const bool probed = ProbeRanges(*url, *path, size_, size_ - tail, &probe);
        ++stats_.requests;
        ++stats_.connections;
        stats_.bytes += probe.written;
        if (probed) {
            SetSource(source);
            answered = true;
            break;
        }
        if (source != url_) continue;
        zk::DebugLine(L"install: the package's origin gave no part of it" +
                      std::wstring(mirrorUrls_.empty() ? L"" : L": its mirrors are asked"));
    }
    if (!answered) {
        Discard();
        return false;
    }
    validator_ = probe.validator;
    confirmed_ = true;
    present_.Add({size_ - tail, size_});
    unpersisted_ = tail;
    if (!Persist()) {
        Discard();
        return false;
    }
    return true;
}

bool PackageCopy::Persist() {
    if (!file_ || !FlushFileBuffers(file_.get())) return false;
    PackageRecord rec{from_, validator_, size_, sha256_, present_.Spans()};
    if (!WritePackageRecord(recordPath_, folder_ + kPackageRecordTempName, rec)) return false;
    unpersisted_ = 0;
    return true;
}

void PackageCopy::UseMirrors(const std::vector<std::wstring>& urls) {
    mirrorUrls_ = urls;
    SetSource(url_);
}

void PackageCopy::SetSource(const std::wstring& from) {
    from_ = from;
    mirrors_.clear();
    mirrorPtrs_.clear();
    std::vector<std::wstring> others;
    if (from_ != url_) others.push_back(url_);
    for (const std::wstring& u : mirrorUrls_)
        if (u != from_) others.push_back(u);
    for (const std::wstring& u : others) {
        const std::optional<std::string> bytes = zk::Utf8FromWide(u);
        if (bytes) mirrors_.push_back(*bytes);
    }
    for (const std::string& m : mirrors_) mirrorPtrs_.push_back(m.c_str());
}

void PackageCopy::Observe(std::function<void(const ByteRangeSet&)> arrived, std::function<bool()> stop,
                          HANDLE stopEvent) {
    stopEvent_ = stopEvent;
    arrived_ = std::move(arrived);
    stop_ = std::move(stop);
}

void DiscardPackageCopy(const std::wstring& folder) {
    for (const wchar_t* name : {kPackageRecordName, kPackageRecordTempName, kPackageCopyName})
        DeleteEntryFile(folder + name);
}

void PackageCopy::Discard() {
    file_.reset();
    DiscardPackageCopy(folder_);
    present_ = ByteRangeSet();
    validator_.clear();
}

namespace {

// Missing parts larger than this are fetched over several connections.
const uint64_t kSegmentsFrom = 4u << 20;

struct RangesCall {
    const std::vector<ByteSpan>* missing;
    std::function<void(ByteSpan)> fetched;
    const std::function<void(uint64_t, uint64_t)>* progress;
    uint64_t before;  // bytes of the wanted spans on disk before the call
    uint64_t wanted;
    // Several connections: ranges fill in any order, so what is on disk comes from the
    // result's list of what is not, taken every kPersistEvery bytes.
    zk_ranges_result* res = nullptr;
    std::function<void()> segments;
    uint64_t taken = 0;
    // An installation reads the copy meanwhile: told what is there as it comes; stop ends the call.
    std::function<void()> arrived;
    const std::function<bool()>* stop = nullptr;
};

int32_t ZK_NET_CALL OnRangesProgress(void* context, uint64_t written, uint64_t) {
    auto* c = static_cast<RangesCall*>(context);
    if (c->stop && *c->stop && (*c->stop)()) return 1;
    if (c->segments && written - c->taken >= kPersistEvery) {
        c->taken = written;
        c->segments();
    }
    if (c->arrived) c->arrived();
    if (*c->progress) (*c->progress)(c->before + written, c->wanted);
    return 0;
}

int32_t ZK_NET_CALL OnRangeDone(void* context, uint32_t index) {
    auto* c = static_cast<RangesCall*>(context);
    c->fetched((*c->missing)[index]);
    return 0;
}

// The parts of missing that the result no longer lists as missing.
std::vector<ByteSpan> DoneOf(const std::vector<ByteSpan>& missing, const zk_ranges_result& res) {
    std::vector<ByteSpan> todo;
    for (uint32_t i = 0; i < res.todo_count && i < ZK_TODO_MAX; ++i)
        todo.push_back({res.todo[i].first, res.todo[i].last + 1});
    const ByteRangeSet notYet(todo);
    std::vector<ByteSpan> done;
    for (const ByteSpan& m : missing)
        for (const ByteSpan& d : notYet.Missing(m)) done.push_back(d);
    return done;
}

}  // namespace

void PackageCopy::Fetched(ByteSpan span) {
    present_.Add(span);
    unpersisted_ += span.size();
    // A record now and then, so that a run that ends loses little; a failed write only costs that.
    if (unpersisted_ >= kPersistEvery) Persist();
    if (arrived_) arrived_(present_);
}

PackageCopy::FetchResult PackageCopy::FetchMissing(const std::vector<ByteSpan>& spans,
                                                   const std::function<void(uint64_t, uint64_t)>& progress) {
    const ByteRangeSet wanted(spans);
    const std::optional<std::string> url = zk::Utf8FromWide(from_), path = zk::Utf8FromWide(path_);
    if (!url || !path || validator_.empty()) return FetchResult::kFailed;
    size_t retries = 0;
    for (;;) {
        std::vector<ByteSpan> missing = present_.Missing(wanted);
        // A copy from an earlier run holding all that is wanted is still confirmed with the
        // server once: a part of it asked for again with If-Range answers whether the package
        // there is still this one.
        if (missing.empty() && !confirmed_ && !spans.empty()) {
            const ByteSpan& s = spans.front();
            missing.push_back({s.begin, std::min(s.end, s.begin + kConfirmBytes)});
        }
        uint64_t missingBytes = 0;
        for (const ByteSpan& m : missing) missingBytes += m.size();
        const uint64_t before = wanted.Bytes() - missingBytes;
        if (progress) progress(before, wanted.Bytes());
        if (missing.empty()) return FetchResult::kDone;
        std::vector<zk_byte_range> ranges;
        for (const ByteSpan& m : missing) ranges.push_back({m.begin, m.end - 1});
        RangesCall call{&missing, [this](ByteSpan done) { Fetched(done); }, &progress, before, wanted.Bytes(), nullptr, nullptr, 0, nullptr, nullptr};
        zk_ranges_result res{};
        res.struct_size = sizeof res;
        const bool several = missingBytes > kSegmentsFrom;
        if (several) {
            call.res = &res;
            call.segments = [this, &missing, &res] {
                for (const ByteSpan& d : DoneOf(missing, res)) present_.Add(d);
                Persist();
            };
            // Over several connections the parts fill in any order: the reader is told at every
            // report (the record follows every kPersistEvery bytes).
            if (arrived_)
                call.arrived = [this, &missing, &res] {
                    for (const ByteSpan& d : DoneOf(missing, res)) present_.Add(d);
                    arrived_(present_);
                };
        }
        if (stop_) call.stop = &stop_;
        zk_ranges_options opt{};
        opt.struct_size = sizeof opt;
        opt.if_range = validator_.c_str();
        opt.total = size_;
        opt.context = &call;
        opt.progress = &OnRangesProgress;
        opt.stop_event = stopEvent_;
        opt.range_done = &OnRangeDone;
        opt.max_connections = several ? ZK_MAX_CONNECTIONS : 1;
        opt.mirror_count = static_cast<uint32_t>(mirrorPtrs_.size());
        opt.mirrors = mirrorPtrs_.empty() ? nullptr : mirrorPtrs_.data();
        const int32_t rc = zk_http_download_ranges(url->c_str(), path->c_str(), ranges.data(),
                                                   static_cast<uint32_t>(ranges.size()), &opt, &res);
        stats_.bytes += res.written;
        stats_.requests += res.requests;
        stats_.connections += res.connections;
        if (several) {
            // Every range's end as the call left it: the next try and a later run go on there.
            for (const ByteSpan& d : DoneOf(missing, res)) Fetched(d);
        } else if (res.ranges_done < missing.size() && res.partial > 0) {
            const ByteSpan& m = missing[res.ranges_done];
            Fetched({m.begin, m.begin + std::min(res.partial, m.size())});
        }
        if (unpersisted_ > 0) Persist();
        // Every missing part is there now: the loop's check says so.
        if (rc == ZK_OK) {
            confirmed_ = true;
            if (res.ranges_done == missing.size()) continue;
            return FetchResult::kFailed;  // the library's word and its count disagree: no endless asking
        }
        if (res.flags & ZK_DLR_NOT_PARTIAL) return FetchResult::kChanged;
        if (stop_ && stop_()) return FetchResult::kFailed;  // the reader needs no more
        if ((res.flags & ZK_DLR_BAD_RANGE) || (rc >= 400 && rc < ZK_ERR_ARGUMENT)) return FetchResult::kFailed;
        // A body that stopped early: again from where it stopped, when this try brought something.
        if (res.written == 0 || retries == std::size(kPausesMs)) return FetchResult::kFailed;
        Sleep(kPausesMs[retries++]);
    }
}

PackageCopy::FetchResult PackageCopy::Fetch(const std::vector<ByteSpan>& spans,
                                            const std::function<void(uint64_t, uint64_t)>& progress) {
    try {
        return FetchMissing(spans, progress);
    } catch (...) {
        return FetchResult::kFailed;
    }
}

HRESULT PackageCopy::ReadAt(uint64_t pos, void* data, uint32_t size, uint32_t* got) {
    *got = 0;
    if (!file_) return E_FAIL;
    if (pos >= size_ || size == 0) return S_OK;
    if (size > size_ - pos) size = static_cast<uint32_t>(size_ - pos);
    const ByteSpan want{pos, pos + size};
    std::lock_guard<std::mutex> lock(reading_);
    if (!present_.Covers(want)) {
        ++stats_.onDemand;
        const ByteSpan ask{pos, std::min(size_, std::max(want.end, pos + kReadAhead))};
        if (Fetch({ask}, nullptr) != FetchResult::kDone) return E_FAIL;
    }
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD read = 0;
    if (!ReadFile(file_.get(), data, size, &read, &at)) return zk::LastErrorFailure();
    *got = read;
    return S_OK;
}
