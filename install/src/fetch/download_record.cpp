#include "download_record.h"

#include <windows.h>

#include <optional>

#include "record_bytes.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"
#include "zkbase/handles.h"

namespace {

const char kMagic[4] = {'Z', 'K', 'D', 'R'};
// 1: a prefix of the archive; 2: the spans still missing follow the head.
const uint32_t kPrefixVersion = 1;
const uint32_t kSpansVersion = 2;
const uint32_t kMaxText = 1u << 16;  // URLs and validators are far shorter; more is damage
const uint32_t kMaxSpans = 1024;     // the download keeps a handful

using record_bytes::PutU32;

std::string Serialize(const DownloadRecord& r) {
    std::string out;
    record_bytes::PutHead(out, kMagic, r.missing ? kSpansVersion : kPrefixVersion, r.size, r.url, r.validator);
    if (r.missing) {
        PutU32(out, static_cast<uint32_t>(r.missing->size()));
        for (const ByteSpan& s : *r.missing) {
            record_bytes::PutU64(out, s.begin);
            record_bytes::PutU64(out, s.end);
        }
    }
    PutU32(out, record_bytes::Crc(out.data(), out.size()));
    return out;
}

bool ReadSpans(record_bytes::Reader& r, uint64_t size, std::vector<ByteSpan>* out) {
    uint32_t count = 0;
    if (!r.U32(&count) || count > kMaxSpans) return false;
    for (uint32_t i = 0; i < count; ++i) {
        ByteSpan s;
        // Ascending and apart, inside the archive: anything else is damage.
        if (!r.U64(&s.begin) || !r.U64(&s.end) || s.begin >= s.end || s.end > size ||
            (!out->empty() && s.begin <= out->back().end))
            return false;
        out->push_back(s);
    }
    return true;
}

}  // namespace

bool ReadDownloadRecord(const std::wstring& path, DownloadRecord* out) {
    const std::optional<std::string> bytes = zk::ReadSmallFile(path, 4 * kMaxText + 16 * kMaxSpans);
    if (!bytes) return false;
    DownloadRecord rec;
    for (uint32_t version : {kPrefixVersion, kSpansVersion}) {
        record_bytes::Reader r(*bytes);
        if (!r.Head(kMagic, version, kMaxText, &rec.size, &rec.url, &rec.validator)) continue;
        if (version == kSpansVersion) {
            rec.missing.emplace();
            if (!ReadSpans(r, rec.size, &*rec.missing)) return false;
        }
        if (!r.End()) return false;
        *out = std::move(rec);
        return true;
    }
    return false;
}

bool WriteDownloadRecord(const std::wstring& path, const DownloadRecord& record) {
    if (record.url.size() > kMaxText || record.validator.size() > kMaxText ||
        (record.missing && record.missing->size() > kMaxSpans))
        return false;
    const std::string bytes = Serialize(record);
    bool ok = false;
    {
        zk::KernelHandle file = zk::CreateOwnFile(path, GENERIC_WRITE, 0);
        DWORD done = 0;
        // Flushed: after a power cut the record must not claim bytes the archive never kept,
        // nor be missing while they are there.
        ok = file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
             done == bytes.size() && FlushFileBuffers(file.get());
    }
    if (!ok) zk::RemoveEntry(path, true);
    return ok;
}

ResumePoint PrepareResume(const std::wstring& archivePath, const std::wstring& recordPath, const std::wstring& url,
                          const ExpectedArchive& expected) {
    DownloadRecord rec;
    // The partial archive's bytes are not flushed as they come: after a power cut its end may be
    // a hole the file system filled with zeros. Appending after it is only safe when the whole
    // archive is checked against the manifest's digest at the end.
    if (!expected.Sha256.empty() && ReadDownloadRecord(recordPath, &rec) && rec.url == url && !rec.validator.empty() &&
        rec.size > 0 && (!expected.Size || *expected.Size == rec.size)) {
        const std::optional<uint64_t> have = zk::PlainFileSize(archivePath);
        // Only a plain file of its own is resumed, never what a link there points to.
        const bool own = zk::EntryAt(archivePath) == zk::EntryKind::kFile;
        if (own && rec.missing && have == rec.size) {
            // Several connections: the archive has its whole length; every span it lacks goes
            // on where it stopped. None missing (the run ended before the check): the last byte
            // again, so that the server still confirms the version.
            ResumePoint at;
            at.validator = rec.validator;
            at.size = rec.size;
            at.missing = rec.missing->empty() ? std::vector<ByteSpan>{{rec.size - 1, rec.size}} : *rec.missing;
            at.offset = at.missing.front().begin;
            // Nothing kept at all is a fresh start.
            if (!(at.missing.size() == 1 && at.missing[0].begin == 0 && at.missing[0].end == rec.size)) return at;
        } else if (own && !rec.missing && have && *have > 0 && *have <= rec.size) {
            ResumePoint at;
            // A whole archive (the run ended before it was checked) asks for its last byte again:
            // the server still confirms that it is the same version.
            at.offset = *have < rec.size ? *have : rec.size - 1;
            at.validator = rec.validator;
            at.size = rec.size;
            if (at.offset > 0) return at;
        }
    }
    // Only the download step's own two files go: the archive always has its fixed name, so a
    // record (stale, damaged or planted) never chooses a file to delete.
    zk::RemoveEntry(recordPath, true);
    zk::RemoveEntry(archivePath, true);
    return ResumePoint();
}
