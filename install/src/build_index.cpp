/*
 * Saves the list of installed files as one binary record and reads it back. The record holds
 * magic, version and entry count, then the entries, then a CRC over everything before it. An entry
 * is the path length in UTF-16 units, the path, size, write time and 64 digest characters: a path
 * of 5 units takes 4 + 10 + 16 + 64 = 94 bytes. Reader and writer must be changed together, and
 * kVersion with them.
 */
#include "build_index.h"

#include <windows.h>

#include <optional>

#include "record_bytes.h"
#include "zkbase/handles.h"

namespace {

const char kMagic[4] = {'Z', 'K', 'I', 'X'};
const uint32_t kVersion = 1;
const uint32_t kMaxEntries = 1u << 22;
const uint32_t kMaxPath = 32768;

using record_bytes::GetU32;
using record_bytes::PutU32;

void PutU64(std::string& out, uint64_t v) {
    PutU32(out, static_cast<uint32_t>(v));
    PutU32(out, static_cast<uint32_t>(v >> 32));
}

uint64_t GetU64(const std::string& in, size_t at) {
    return GetU32(in, at) | (static_cast<uint64_t>(GetU32(in, at + 4)) << 32);
}

std::optional<std::string> ReadAll(const std::wstring& path) {
    zk::KernelHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    // The 1 GiB limit bounds the memory allocated on the word of a file's size.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (1 << 30)) return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(bytes.size() - done > (1u << 20) ? (1u << 20) : bytes.size() - done);
        // Zero bytes read means the file became shorter than measured; without this test the loop
        // would never end.
        if (!ReadFile(file.get(), &bytes[done], want, &got, nullptr) || got == 0) return std::nullopt;
        done += got;
    }
    return bytes;
}

}  // namespace

bool FileStamp(const std::wstring& path, uint64_t* size, uint64_t* writeTime) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *size = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    *writeTime = (static_cast<uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool ReadBuildIndex(const std::wstring& path, std::vector<IndexEntry>* out) {
    const std::optional<std::string> bytes = ReadAll(path);
    // The smallest record has 16 bytes: magic, version, a count of 0 and the CRC.
    if (!bytes || bytes->size() < 16 || bytes->compare(0, 4, kMagic, 4) != 0) return false;
    const std::string& b = *bytes;
    const size_t body = b.size() - 4;
    if (record_bytes::Crc(b.data(), body) != GetU32(b, body)) return false;
    if (GetU32(b, 4) != kVersion) return false;
    const uint32_t count = GetU32(b, 8);
    if (count > kMaxEntries) return false;
    // Entries are collected here and moved to out only at the end, so a refused index leaves out
    // unchanged.
    std::vector<IndexEntry> entries;
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes body, so the subtraction cannot wrap around. 84 bytes is an entry with
        // an empty path.
        if (body - at < 4 + 16 + 64) return false;
        const uint32_t units = GetU32(b, at);
        at += 4;
        // The order matters: the first test keeps 2 * units from overflowing, the second keeps the
        // last subtraction from going below zero.
        if (units > kMaxPath || (body - at) / 2 < units || body - at - 2 * units < 16 + 64) return false;
        IndexEntry e;
        e.path = record_bytes::GetText(b, at, units);
        at += 2 * units;
        e.size = GetU64(b, at);
        e.writeTime = GetU64(b, at + 8);
        e.sha256 = b.substr(at + 16, 64);
        at += 16 + 64;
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
        // The digest is stored without a length, so any other size would shift everything after it
        // for the reader.
        if (e.sha256.size() != 64 || e.path.size() > kMaxPath) return false;
        PutU32(out, static_cast<uint32_t>(e.path.size()));
        record_bytes::PutText(out, e.path);
        PutU64(out, e.size);
        PutU64(out, e.writeTime);
        out += e.sha256;
    }
    PutU32(out, record_bytes::Crc(out.data(), out.size()));
    const std::wstring temp = path + L".new";
    bool ok;
    {
        // The handle must be closed before the rename, because it shares nothing and would block
        // it. The flush comes first too, so that the final name never stands for data not yet on
        // disk.
        zk::KernelHandle file(
            CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD done = 0;
        ok = file && WriteFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &done, nullptr) &&
             done == out.size() && FlushFileBuffers(file.get());
    }
    if (ok) ok = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}
