#include "download_record.h"

#include <windows.h>

#include <optional>

#include "record_bytes.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"
#include "zkbase/handles.h"

namespace {

const char kMagic[4] = {'Z', 'K', 'D', 'R'};
const uint32_t kVersion = 1;
const uint32_t kMaxText = 1u << 16;  // URLs and validators are far shorter; more is damage

using record_bytes::PutU32;

std::string Serialize(const DownloadRecord& r) {
    std::string out;
    record_bytes::PutHead(out, kMagic, kVersion, r.size, r.url, r.validator);
    PutU32(out, record_bytes::Crc(out.data(), out.size()));
    return out;
}

}  // namespace

bool ReadDownloadRecord(const std::wstring& path, DownloadRecord* out) {
    const std::optional<std::string> bytes = zk::ReadSmallFile(path, 4 * kMaxText);
    if (!bytes) return false;
    record_bytes::Reader r(*bytes);
    DownloadRecord rec;
    if (!r.Head(kMagic, kVersion, kMaxText, &rec.size, &rec.url, &rec.validator) || !r.End()) return false;
    *out = std::move(rec);
    return true;
}

bool WriteDownloadRecord(const std::wstring& path, const DownloadRecord& record) {
    if (record.url.size() > kMaxText || record.validator.size() > kMaxText) return false;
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
        // Only a plain file of its own is appended to, never what a link there points to.
        if (have && *have > 0 && *have <= rec.size && zk::EntryAt(archivePath) == zk::EntryKind::kFile) {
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
