#include "download_record.h"

#include <windows.h>

#include "record_bytes.h"
#include "zkbase/files.h"
#include "zkbase/handles.h"

namespace {

const char kMagic[4] = {'Z', 'K', 'D', 'R'};
const uint32_t kVersion = 1;
const uint32_t kMaxText = 1u << 16;  // URLs and validators are far shorter; more is damage

using record_bytes::PutU32;
using record_bytes::PutU64;
using record_bytes::Reader;

std::string Serialize(const DownloadRecord& r) {
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, kVersion);
    PutU64(out, r.size);
    PutU32(out, static_cast<uint32_t>(r.url.size()));
    record_bytes::PutText(out, r.url);
    PutU32(out, static_cast<uint32_t>(r.validator.size()));
    out += r.validator;
    PutU32(out, record_bytes::Crc(out.data(), out.size()));
    return out;
}

}  // namespace

bool ReadDownloadRecord(const std::wstring& path, DownloadRecord* out) {
    zk::KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > 4 * kMaxText) return false;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!bytes.empty() && (!ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) ||
                           got != bytes.size()))
        return false;

    Reader r(bytes);
    std::string magic;
    uint32_t version = 0, urlLength = 0, validatorLength = 0, crc = 0;
    DownloadRecord rec;
    if (!r.Bytes(sizeof kMagic, &magic) || magic != std::string(kMagic, sizeof kMagic) || !r.U32(&version) ||
        version != kVersion || !r.U64(&rec.size) || !r.U32(&urlLength) || urlLength > kMaxText ||
        !r.Text(urlLength, &rec.url) || !r.U32(&validatorLength) || validatorLength > kMaxText ||
        !r.Bytes(validatorLength, &rec.validator))
        return false;
    const size_t body = r.at();
    if (!r.U32(&crc) || r.at() != bytes.size() || crc != record_bytes::Crc(bytes.data(), body)) return false;
    *out = std::move(rec);
    return true;
}

bool WriteDownloadRecord(const std::wstring& path, const DownloadRecord& record) {
    if (record.url.size() > kMaxText || record.validator.size() > kMaxText) return false;
    const std::string bytes = Serialize(record);
    bool ok = false;
    {
        zk::KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD done = 0;
        // Flushed: after a power cut the record must not claim bytes the archive never kept,
        // nor be missing while they are there.
        ok = file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
             done == bytes.size() && FlushFileBuffers(file.get());
    }
    if (!ok) DeleteFileW(path.c_str());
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
        if (have && *have > 0 && *have <= rec.size) {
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
    DeleteFileW(recordPath.c_str());
    if (GetFileAttributesW(archivePath.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileW(archivePath.c_str());
    return ResumePoint();
}
