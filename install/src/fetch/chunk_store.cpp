#include "chunk_store.h"

#include <cstring>
#include <vector>

#include "chunk_codec.h"
#include "zkbase/entries.h"

namespace {

const char kMagic[5] = {'Z', 'K', 'D', 'S', 0x01};
const uint32_t kRecordHead = 32 + 4;

bool ReadAt(HANDLE h, uint64_t at, void* out, uint32_t n) {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        OVERLAPPED o = {};
        o.Offset = static_cast<DWORD>(at);
        o.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(h, p, n, &got, &o) || got == 0) return false;
        p += got;
        at += got;
        n -= got;
    }
    return true;
}

bool WriteAt(HANDLE h, uint64_t at, const void* data, uint32_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        OVERLAPPED o = {};
        o.Offset = static_cast<DWORD>(at);
        o.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD put = 0;
        if (!WriteFile(h, p, n, &put, &o) || put == 0) return false;
        p += put;
        at += put;
        n -= put;
    }
    return true;
}

void PutHead(std::string& out, const chunks::Digest& d, uint32_t length) {
    out.append(reinterpret_cast<const char*>(d.data()), d.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
}

}  // namespace

bool DigestStore::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (zk::EntryAt(path_) == zk::EntryKind::kFile) {
        file_.reset(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file_ && Scan(true)) return true;
        file_.reset();
    }
    // Created new: never written through whatever stood at the name.
    file_ = zk::CreateOwnFile(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    if (!file_) return false;
    records_.clear();
    end_ = sizeof kMagic;
    return WriteAt(file_.get(), 0, kMagic, sizeof kMagic);
}

bool DigestStore::OpenExisting() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (zk::EntryAt(path_) != zk::EntryKind::kFile) return false;
    file_.reset(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file_ && Scan(false)) return true;
    file_.reset();
    return false;
}

// Every record checked; the first that is cut short ends the file there.
bool DigestStore::Scan(bool truncate) {
    records_.clear();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size)) return false;
    const uint64_t total = static_cast<uint64_t>(size.QuadPart);
    char magic[sizeof kMagic];
    if (total < sizeof kMagic || !ReadAt(file_.get(), 0, magic, sizeof magic) ||
        std::memcmp(magic, kMagic, sizeof magic) != 0)
        return false;
    uint64_t at = sizeof kMagic;
    std::vector<uint8_t> buf;
    while (total - at >= kRecordHead) {
        uint8_t head[kRecordHead];
        if (!ReadAt(file_.get(), at, head, kRecordHead)) break;
        const uint32_t length = head[32] | (head[33] << 8) | (head[34] << 16) | (static_cast<uint32_t>(head[35]) << 24);
        if (length == 0 || length > kMaxRecord || total - at - kRecordHead < length) break;
        buf.resize(length);
        if (!ReadAt(file_.get(), at + kRecordHead, buf.data(), length)) break;
        chunks::Digest d;
        std::memcpy(d.data(), head, 32);
        // A record damaged in place is passed over (fetched again if wanted); the rest still counts.
        if (chunks::DigestOf(buf.data(), length) == d) records_[d] = Where{at + kRecordHead, length};
        at += kRecordHead + length;
    }
    end_ = at;
    if (truncate && at < total) {
        LARGE_INTEGER cut;
        cut.QuadPart = static_cast<LONGLONG>(at);
        if (!SetFilePointerEx(file_.get(), cut, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get())) return false;
    }
    return true;
}

bool DigestStore::Has(const chunks::Digest& d) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.count(d) > 0;
}

size_t DigestStore::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

bool DigestStore::Read(const chunks::Digest& d, uint8_t* out, uint32_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = records_.find(d);
    if (!file_ || it == records_.end() || it->second.length != length) return false;
    if (!ReadAt(file_.get(), it->second.offset, out, length) || chunks::DigestOf(out, length) != d) {
        records_.erase(it);  // asked for again, never trusted again
        return false;
    }
    return true;
}

bool DigestStore::Get(const chunks::Digest& d, std::string* out) {
    uint32_t length = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = records_.find(d);
        if (it == records_.end()) return false;
        length = it->second.length;
    }
    out->resize(length);
    return Read(d, reinterpret_cast<uint8_t*>(&(*out)[0]), length);
}

bool DigestStore::Put(const chunks::Digest& d, const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_ || length == 0 || length > kMaxRecord) return false;
    if (records_.count(d)) return true;
    std::string head;
    PutHead(head, d, length);
    if (!WriteAt(file_.get(), end_, head.data(), kRecordHead) || !WriteAt(file_.get(), end_ + kRecordHead, data, length))
        return false;
    records_[d] = Where{end_ + kRecordHead, length};
    end_ += kRecordHead + length;
    return true;
}

bool DigestStore::Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_ && FlushFileBuffers(file_.get());
}

std::string DigestStoreBytes(const std::map<chunks::Digest, std::string>& records) {
    std::string out(kMagic, sizeof kMagic);
    for (const auto& r : records) {
        if (r.second.empty() || r.second.size() > DigestStore::kMaxRecord) continue;
        PutHead(out, r.first, static_cast<uint32_t>(r.second.size()));
        out += r.second;
    }
    return out;
}
