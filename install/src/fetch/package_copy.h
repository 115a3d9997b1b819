#pragma once
// The full package on the update server as a local sparse copy: only the parts asked for are
// fetched (HTTP ranges with If-Range on the package's validator), into their places of one file
// of the package's length under a bookkeeping name. A record beside it lists the parts that are
// on disk (flushed before they are listed), so that a later run goes on where this one stopped;
// any doubt (another URL, size, digest or validator, a damaged record) starts over.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "archive_source.h"
#include "byte_ranges.h"
#include "zkbase/handles.h"

struct PackageRecord {
    std::wstring url;
    std::string validator;
    uint64_t size = 0;
    std::string sha256;  // the package's digest as the manifest names it
    std::vector<ByteSpan> present;
};

// False when there is no record or it cannot be trusted (cut short, damaged, another format).
bool ReadPackageRecord(const std::wstring& path, PackageRecord* out);
bool WritePackageRecord(const std::wstring& path, const std::wstring& staging, const PackageRecord& record);

// Deletes a copy and its record in the folder (ending with a backslash), the record first: a copy
// without one is never trusted.
void DiscardPackageCopy(const std::wstring& folder);

// What the copy cost on the wire, for the debug line and the tests.
struct FetchStats {
    uint64_t bytes = 0;         // body bytes written
    uint32_t requests = 0;      // ranged requests (the tail probe included)
    uint32_t connections = 0;   // connections opened
    uint32_t onDemand = 0;      // fetches of parts nobody planned (the reader asked for them)
};

class PackageCopy final : public ArchiveSource {
public:
    // The package at url (https), of size bytes with the given SHA-256, copied into folder (ending
    // with a backslash) as kPackageCopyName with kPackageRecordName.
    PackageCopy(std::wstring folder, std::wstring url, uint64_t size, std::string sha256);
    PackageCopy(const PackageCopy&) = delete;
    PackageCopy& operator=(const PackageCopy&) = delete;

    // Goes on with the copy an earlier run left when its record matches this package (and the
    // server confirms it: the first fetch asks for a part with If-Range even when every part
    // wanted is on disk); else
    // starts a fresh one, whose validator comes with its tail (where a 7z keeps its headers).
    // False when the server cannot serve the package by ranges (it ignores Range, names no
    // validator or another length) or the copy cannot be made: nothing is left on disk then.
    bool Open();

    enum class FetchResult { kDone, kChanged, kFailed };
    // Makes the spans present, fetching only what is missing, over one connection where the
    // server keeps it; a body that stops early is asked for again from where it stopped, up
    // to 3 more times after 1, 2 and 4 s. progress (may be empty) gets (bytes of the spans on
    // disk, bytes of the spans). kChanged: the server's package is no longer the copy's (its
    // validator changed): the copy is of no use.
    FetchResult Fetch(const std::vector<ByteSpan>& spans, const std::function<void(uint64_t, uint64_t)>& progress);

    // Deletes the copy and its record (the record first: a copy without one is never trusted).
    void Discard();

    // The package's URL on mirrors (MirrorUrls): its parts may come from them too, each checked
    // with the package's digest and the file list as the origin's are; where the origin does not
    // answer the first request, the first mirror that does becomes the copy's source (its
    // validator is that mirror's, so its record is resumed from there). Before Open.
    void UseMirrors(const std::vector<std::wstring>& urls);

    // For an installation that reads the copy while Fetch runs on another thread: arrived gets
    // the parts on disk whenever they grew (on Fetch's thread); while stop answers true, Fetch
    // ends (kFailed) as soon as the library lets it, what it brought kept.
    // stopEvent (may be null): set once stop answers true, so that a connection still being made
    // or waiting for its head ends at once too.
    void Observe(std::function<void(const ByteRangeSet& present)> arrived, std::function<bool()> stop,
                 HANDLE stopEvent = nullptr);
    // The parts on disk (only while no Fetch runs, or on its thread).
    const ByteRangeSet& Present() const { return present_; }

    const std::wstring& Path() const { return path_; }
    const FetchStats& Stats() const { return stats_; }

    // ArchiveSource: a part that is not on disk is fetched first (with a little read-ahead).
    uint64_t Size() const override { return size_; }
    HRESULT ReadAt(uint64_t pos, void* data, uint32_t size, uint32_t* got) override;

private:
    bool Fresh();
    // The URL asked first and whose validator the copy holds; the others become its mirrors.
    void SetSource(const std::wstring& from);
    bool OpenFile(DWORD disposition);
    // Flushes what was written and lists it in the record.
    bool Persist();
    // A part now on disk; listed in the record with the next Persist (at the latest).
    void Fetched(ByteSpan span);
    FetchResult FetchMissing(const std::vector<ByteSpan>& spans, const std::function<void(uint64_t, uint64_t)>& progress);

    std::wstring folder_, url_, path_, recordPath_;
    uint64_t size_;
    std::string sha256_;
    std::string validator_;
    std::wstring from_;                   // the copy's source: url_ or one of mirrorUrls_
    std::vector<std::wstring> mirrorUrls_;
    std::vector<std::string> mirrors_;  // UTF-8: every source but from_
    std::vector<const char*> mirrorPtrs_;
    HANDLE stopEvent_ = nullptr;
    ByteRangeSet present_;
    zk::KernelHandle file_;
    FetchStats stats_;
    uint64_t unpersisted_ = 0;
    std::function<void(const ByteRangeSet&)> arrived_;
    std::function<bool()> stop_;
    bool confirmed_ = true;  // the server has answered for this copy in this run
    std::mutex reading_;  // the reader's decoder threads may read at once
};
