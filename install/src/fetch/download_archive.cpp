#include "download_archive.h"

#include <io.h>

#include <iterator>
#include <vector>

#include "archive_check.h"
#include "archive_url.h"
#include "download_record.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "zk_net.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"
#include "zkbase/last_error.h"
#include "zkbase/text.h"

namespace {

// Pauses before the further tries of a body that stopped early.
const DWORD kPausesMs[] = {1000, 2000, 4000};

// Archives the manifest says are larger than this go over several connections: below it a second
// connection costs more round trips than it saves.
const uint64_t kSegmentsFrom = 4u << 20;
// How often the record of missing spans is rewritten while bytes arrive: a run that ends loses
// at most about this much time of download.
const ULONGLONG kRecordEveryMs = 1000;

// One request of the download, and what its progress function decides on the way.
struct Attempt {
    BindCallback* sink = nullptr;
    const std::wstring* url = nullptr;
    const std::wstring* recordPath = nullptr;
    zk_download_result res{};
    bool ranged = false;        // asked for the rest with Range
    bool segments = false;      // several connections: the record lists the missing spans
    std::string validator;      // what the bytes in the file belong to ("" when unknown)
    uint64_t size = 0;          // the whole resource's size for that validator
    bool first = true;
    bool otherVersion = false;  // a 206 of another validator or size: stopped before any byte
    bool recorded = false;      // a record describes the bytes in the file
    ULONGLONG lastRecord = 0;
    ArrivingArchive* arriving = nullptr;
    bool restartSeen = false;   // the library's own start from byte 0, passed on once
};

// The spans the library says are not in the file yet.
std::vector<ByteSpan> MissingOf(const zk_download_result& res) {
    std::vector<ByteSpan> out;
    for (uint32_t i = 0; i < res.todo_count && i < ZK_TODO_MAX; ++i)
        out.push_back({res.todo[i].first, res.todo[i].last + 1});
    return out;
}

void Record(Attempt* a, const std::vector<ByteSpan>& missing) {
    if (!a->segments || !a->recorded) return;
    a->lastRecord = GetTickCount64();
    DownloadRecord rec{*a->url, a->validator, a->size, missing};
    if (!WriteDownloadRecord(*a->recordPath, rec)) a->recorded = false;
}

// Runs before the first body byte is written (the result already holds the answer's head).
bool Begin(Attempt* a) {
    if (a->res.status == 206 && a->ranged) {
        // If-Range asked for the rest of exactly this version; a server that sends another one's
        // bytes anyway must not have them appended.
        if (a->validator != a->res.validator || a->size != a->res.total) {
            a->otherVersion = true;
            return false;
        }
        return true;
    }
    // Written from byte 0: the record now describes this answer, or nothing when it cannot be
    // resumed. Without a record a later run starts afresh, so a failed write only costs that.
    a->validator = a->res.validator;
    a->size = a->res.total;
    a->recorded = false;
    // A mirror's validator means nothing to the origin, which a later run asks first.
    if (!a->validator.empty() && a->size > 0 && a->res.source == 0) {
        DownloadRecord rec{*a->url, a->validator, a->size};
        // Over several connections the file takes its whole length at once (a 206): only the
        // list of what is missing tells how far it got. A 200 is one connection from byte 0.
        if (a->segments && a->res.status == 206) rec.missing = MissingOf(a->res);
        a->recorded = WriteDownloadRecord(*a->recordPath, rec);
        a->segments = a->segments && a->res.status == 206;
        a->lastRecord = GetTickCount64();
    } else {
        zk::RemoveEntry(*a->recordPath);
    }
    return true;
}

// Tells the installation reading the archive as it comes what is in the file now.
void Arrived(Attempt* a, uint64_t inFile) {
    if (!a->arriving) return;
    if ((a->res.flags & ZK_DLR_RESTARTED) && !a->restartSeen) {
        a->restartSeen = true;
        a->arriving->Restarting();
    }
    // Over several connections the result lists what is missing; one connection fills the file
    // from its start.
    if (a->segments && a->res.status == 206)
        a->arriving->Missing(MissingOf(a->res));
    else
        a->arriving->Missing({{inFile, UINT64_MAX}});
}

int32_t ZK_NET_CALL OnDownloadProgress(void* context, uint64_t inFile, uint64_t total) {
    auto* a = static_cast<Attempt*>(context);
    if (a->arriving && a->arriving->Stopped()) return 1;
    if (a->first) {
        a->first = false;
        if (!Begin(a)) return 1;
    } else if (a->segments && GetTickCount64() - a->lastRecord >= kRecordEveryMs) {
        Record(a, MissingOf(a->res));
    }
    Arrived(a, inFile);
    ProgressBridge(a->sink, inFile, total);
    return 0;
}

// Record first: a run that ends in between finds an archive without a record, which it deletes.
void Drop(const std::wstring& archive, const std::wstring& record, ArrivingArchive* arriving) {
    if (arriving) arriving->Restarting();
    zk::RemoveEntry(record);
    zk::RemoveEntry(archive);
}

}  // namespace

UpdateResult DownloadArchive(const std::wstring& url, const std::wstring& path, BindCallback sink,
                             const ExpectedArchive& expected, const std::vector<std::wstring>& mirrors,
                             ArrivingArchive* arriving) {
    // Downloaded code must come over an authenticated channel.
    if (!IsHttpsUrl(url)) return UpdateResult::Failed(UpdateStep::kArchiveUrl, url);
    const size_t sep = path.find_last_of(L"\\/");
    const std::wstring folder = sep == std::wstring::npos ? path : path.substr(0, sep);
    if (_waccess(folder.c_str(), 0) != 0 && !MakeFolderPath(folder))
        return UpdateResult::Hresult(UpdateStep::kFolder, zk::LastErrorFailure(), folder);
    const std::wstring record = (sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1)) +
                                kDownloadRecordName;
    // The library takes UTF-8; the ANSI code page would garble non-ASCII URLs.
    const std::optional<std::string> pathBytes = zk::Utf8FromWide(path);
    const std::optional<std::string> urlBytes = zk::Utf8FromWide(url);
    if (!pathBytes || !urlBytes) return UpdateResult::Failed(UpdateStep::kArchiveUrl, url);
    std::vector<std::string> mirrorBytes;
    for (const std::wstring& m : mirrors) {
        const std::optional<std::string> bytes = zk::Utf8FromWide(m);
        if (bytes && IsHttpsUrl(m)) mirrorBytes.push_back(*bytes);
    }
    std::vector<const char*> mirrorPtrs;
    for (const std::string& m : mirrorBytes) mirrorPtrs.push_back(m.c_str());

    const ResumePoint at = PrepareResume(path, record, url, expected);
    Attempt a;
    a.sink = &sink;
    a.url = &url;
    a.recordPath = &record;
    a.validator = at.validator;
    a.size = at.size;
    a.recorded = at.size > 0;
    a.arriving = arriving;
    uint64_t offset = at.offset;
    // What a connection of the several left missing; empty on the one-connection way.
    std::vector<ByteSpan> missing = at.missing;
    const bool large = expected.Size && *expected.Size > kSegmentsFrom;
    // A server that answered a Range with the whole archive is not asked for segments again.
    bool single = false;
    size_t retries = 0;
    for (;;) {
        // A fresh download goes into a file created new: the library opens what stands at the
        // name, and a link planted there must not take the archive's bytes.
        if (offset == 0 && missing.empty() && !zk::CreateOwnFile(path, GENERIC_WRITE, 0))
            return UpdateResult::Hresult(UpdateStep::kFolder, zk::LastErrorFailure(), path);
        a.segments = !single && (large || !missing.empty() || !mirrorPtrs.empty());
        if (a.segments && missing.empty() && offset > 0) {
            // A prefix goes on over several connections: the archive takes its whole length
            // with the first answer, so the record must list what is missing before that.
            missing = {{offset, a.size}};
            Record(&a, missing);
            if (!a.recorded) {
                // Without that record the one connection keeps what a later run can trust.
                single = true;
                a.segments = false;
                missing.clear();
            }
        }
        a.ranged = offset > 0 || !missing.empty();
        a.first = true;
        a.otherVersion = false;
        a.restartSeen = false;
        a.res = zk_download_result{};
        a.res.struct_size = sizeof a.res;
        std::vector<zk_byte_range> todo;
        for (const ByteSpan& m : missing) todo.push_back({m.begin, m.end - 1});
        zk_download_options opt{};
        opt.struct_size = sizeof opt;
        opt.flags = a.segments ? ZK_DL_SEGMENTS : a.ranged ? ZK_DL_RANGE : 0;
        opt.offset = missing.empty() ? offset : 0;
        opt.if_range = a.ranged ? a.validator.c_str() : nullptr;
        // The archive never grows past what the manifest says it is.
        opt.max_size = expected.Size.value_or(0);
        opt.context = &a;
        opt.progress = &OnDownloadProgress;
        // The installation reading the archive as it comes ends the download at once when the
        // player leaves, even while a connection is still being made.
        opt.stop_event = arriving ? arriving->StopEvent() : nullptr;
        if (a.segments && !mirrorPtrs.empty()) {
            opt.mirrors = mirrorPtrs.data();
            opt.mirror_count = static_cast<uint32_t>(mirrorPtrs.size());
        }
        if (!todo.empty()) {
            opt.todo = todo.data();
            opt.todo_count = static_cast<uint32_t>(todo.size());
            opt.total = a.size;
        }
        const int32_t rc = zk_http_download_ex(urlBytes->c_str(), pathBytes->c_str(), &opt, &a.res);
        if (rc == ZK_OK && (a.res.flags & ZK_DLR_COMPLETE)) break;
        if (a.res.flags & ZK_DLR_TOO_LARGE) {
            Drop(path, record, arriving);
            return UpdateResult::Failed(UpdateStep::kTooLarge, url);
        }
        // The server does not continue these bytes (another version, a range it cannot serve or
        // gets wrong): start again from byte 0, at once, in a file of its own.
        if (a.ranged && (a.otherVersion || rc == 416 || (a.res.flags & ZK_DLR_BAD_RANGE))) {
            Drop(path, record, arriving);
            offset = 0;
            missing.clear();
            a.validator.clear();
            a.size = 0;
            continue;
        }
        // Every segment's end as this try left it: a later run goes on from there.
        if (a.res.status == 200) single = true;
        const bool spans = a.segments && !single;
        if (spans && !a.first) Record(&a, MissingOf(a.res));
        // The player left: what is on disk (and its record) stays for the next run.
        if (arriving && arriving->Stopped()) return UpdateResult::Failed(UpdateStep::kStopped);
        // A body that stopped early is asked for again only when this try brought something and
        // the server named the version, so that the rest can be asked for with If-Range.
        if (a.res.written == 0 || a.validator.empty() || a.size == 0 || retries == std::size(kPausesMs)) {
            // The file made for a fresh download that brought nothing goes again.
            if (offset == 0 && zk::PlainFileSize(path) == uint64_t{0}) zk::RemoveEntry(path);
            return UpdateResult::Net(UpdateStep::kRequest, rc, url);
        }
        if (spans) {
            missing = MissingOf(a.res);
            if (missing.empty()) missing = {{a.size - 1, a.size}};
            offset = missing.front().begin;
        } else {
            missing.clear();
            const uint64_t start = a.ranged && !(a.res.flags & ZK_DLR_RESTARTED) ? offset : 0;
            offset = start + a.res.written;
        }
        Sleep(kPausesMs[retries++]);
    }
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !ArchiveMatches(path, expected.Size, expected.Sha256)) {
        Drop(path, record, arriving);
        return UpdateResult::Failed(UpdateStep::kArchiveCheck, path);
    }
    // Whole and checked: nothing is left to resume.
    zk::RemoveEntry(record);
    return UpdateResult::Done();
}
