#pragma once
// Bytes kept under their SHA-256 in one file of the installation's own: the chunks an update
// fetched (so that a run that ends at any moment goes on without fetching one twice) and the
// chunk lists of the installed build. The file is "ZKDS" 0x01, then records one after another:
// 32 bytes SHA-256, 4 bytes little-endian length, the bytes. Every record is checked when the
// file is opened (a torn or damaged tail is cut off there) and again when it is read.
#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "chunk_list.h"
#include "zkbase/handles.h"

class DigestStore {
public:
    // path: a name of the installation's own (kChunkStoreName, kChunkListsName).
    explicit DigestStore(std::wstring path) : path_(std::move(path)) {}
    DigestStore(const DigestStore&) = delete;
    DigestStore& operator=(const DigestStore&) = delete;

    // Goes on with the file an earlier run left (a plain file, never through a link), else
    // creates it new (CreateOwnFile). False when neither can be done.
    bool Open();
    // Only reads what an earlier run left: nothing is created; false when there is no such file.
    bool OpenExisting();

    bool Has(const chunks::Digest& d) const;
    // The record's bytes, checked again: false when not held, unreadable or no longer right.
    bool Get(const chunks::Digest& d, std::string* out);
    // length bytes into out: only a record of exactly that length that hashes right.
    bool Read(const chunks::Digest& d, uint8_t* out, uint32_t length);
    // Appends a record (bytes already checked by the caller); one already held is not written twice.
    bool Put(const chunks::Digest& d, const uint8_t* data, uint32_t length);
    // Puts what was appended on disk.
    bool Flush();
    void Close() { file_.reset(); }

    size_t Count() const;
    uint64_t Bytes() const { return end_; }
    const std::wstring& Path() const { return path_; }

    // The longest record kept (the longest chunk list a launcher fetches).
    static constexpr uint32_t kMaxRecord = 16u << 20;

private:
    bool Scan(bool truncate);

    struct Where {
        uint64_t offset = 0;  // of the bytes
        uint32_t length = 0;
    };
    std::wstring path_;
    zk::KernelHandle file_;
    std::map<chunks::Digest, Where> records_;
    uint64_t end_ = 0;
    mutable std::mutex mutex_;
};

// The bytes of a store file holding these records (for a file written whole, durably).
std::string DigestStoreBytes(const std::map<chunks::Digest, std::string>& records);
