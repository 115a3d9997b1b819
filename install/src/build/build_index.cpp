#include "build_index.h"

#include <windows.h>

#include <optional>

#include "record_bytes.h"
#include "zkbase/files.h"
#include "zkbase/handles.h"

namespace {

const char kMagic[4] = {'Z', 'K', 'I', 'X'};
// Version 2 added the change time and the file's identity; an index of version 1 reads as none.
const uint32_t kVersion = 2;
const size_t kEntryFixed = 16 + 64 + 20;  // size, write time, digest, change time, file index, volume
const uint32_t kMaxEntries = 1u << 22;
const uint32_t kMaxPath = 32768;
// An index has one entry per file of a build's list, and an entry (path in UTF-16, size, time,
// digest) takes at most twice the bytes the list's JSON takes for that file: an index larger than
// twice the largest list is none of ours, and is not read into memory.
const uint64_t kMaxIndexBytes = 16 + 2 * kMaxBuildListBytes;

using record_bytes::GetU32;
using record_bytes::GetU64;
using record_bytes::PutU32;
using record_bytes::PutU64;

}  // namespace

bool FileStamp(const std::wstring& path, uint64_t* size, uint64_t* writeTime) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *size = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    *writeTime = (static_cast<uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool ReadFileIdentity(const std::wstring& path, IndexEntry* e) {
    const zk::KernelHandle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!h || !GetFileInformationByHandle(h.get(), &info) ||
        !GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    e->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    e->writeTime = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    e->changeTime = static_cast<uint64_t>(basic.ChangeTime.QuadPart);
    e->fileId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    e->volume = info.dwVolumeSerialNumber;
    return true;
}

bool SameFile(const IndexEntry& recorded, const IndexEntry& now) {
    return recorded.size == now.size && recorded.writeTime == now.writeTime && recorded.changeTime == now.changeTime &&
           recorded.fileId == now.fileId && recorded.volume == now.volume;
}

bool ReadBuildIndex(const std::wstring& path, std::vector<IndexEntry>* out) {
    const std::optional<std::string> bytes = zk::ReadSmallFile(path, kMaxIndexBytes);
    if (!bytes || bytes->size() < 16 || bytes->compare(0, 4, kMagic, 4) != 0) return false;
    const std::string& b = *bytes;
    const size_t body = b.size() - 4;
    if (record_bytes::Crc(b.data(), body) != GetU32(b, body)) return false;
    if (GetU32(b, 4) != kVersion) return false;
    const uint32_t count = GetU32(b, 8);
    if (count > kMaxEntries) return false;
    std::vector<IndexEntry> entries;
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        if (body - at < 4 + kEntryFixed) return false;
        const uint32_t units = GetU32(b, at);
        at += 4;
        if (units > kMaxPath || (body - at) / 2 < units || body - at - 2 * units < kEntryFixed) return false;
        IndexEntry e;
        e.path = record_bytes::GetText(b, at, units);
        at += 2 * units;
        e.size = GetU64(b, at);
        e.writeTime = GetU64(b, at + 8);
        e.sha256 = b.substr(at + 16, 64);
        e.changeTime = GetU64(b, at + 80);
        e.fileId = GetU64(b, at + 88);
        e.volume = GetU32(b, at + 96);
        at += kEntryFixed;
        entries.push_back(std::move(e));
    }
    if (at != body) return false;
    *out = std::move(entries);
    return true;
}

bool WriteBuildIndex(const std::wstring& path, const std::vector<IndexEntry>& entries) {
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, kVersion);
    PutU32(out, static_cast<uint32_t>(entries.size()));
    for (const IndexEntry& e : entries) {
        if (e.sha256.size() != 64 || e.path.size() > kMaxPath) return false;
        PutU32(out, static_cast<uint32_t>(e.path.size()));
        record_bytes::PutText(out, e.path);
        PutU64(out, e.size);
        PutU64(out, e.writeTime);
        out += e.sha256;
        PutU64(out, e.changeTime);
        PutU64(out, e.fileId);
        PutU32(out, e.volume);
    }
    PutU32(out, record_bytes::Crc(out.data(), out.size()));
    return zk::ReplaceFileDurably(path, path + L".new", out);
}
