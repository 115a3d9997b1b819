#pragma once
// The record that lets a later run resume a partial archive: which URL the bytes came from, the
// validator the server gave them (strong ETag or Last-Modified) and the resource's whole size.
// It lives beside the archive under a bookkeeping name and exists only while the archive is
// partial; it is written before the first body byte, so the bytes on disk are always a prefix of
// what it describes.
#include <cstdint>
#include <optional>
#include <string>

#include "expected_archive.h"

struct DownloadRecord {
    std::wstring url;
    std::string validator;
    uint64_t size = 0;
};

// False when there is no record or it cannot be trusted (cut short, damaged, another format).
bool ReadDownloadRecord(const std::wstring& path, DownloadRecord* out);

// Written whole and flushed to disk; on failure nothing of it stays.
bool WriteDownloadRecord(const std::wstring& path, const DownloadRecord& record);

// Where a download into archivePath begins: the partial archive an earlier run left, when the
// record beside it vouches for it (same URL, a validator, a size that fits and, when given, is
// the expected one) and the manifest gives the archive's SHA-256 (a resumed archive is only
// trusted whole once it is checked), else nothing. What cannot be resumed is deleted: the
// archive and the record, nothing else.
struct ResumePoint {
    uint64_t offset = 0;     // bytes of the archive to keep; 0: start afresh
    std::string validator;   // for If-Range
    uint64_t size = 0;       // the whole archive's size as the server gave it
};
ResumePoint PrepareResume(const std::wstring& archivePath, const std::wstring& recordPath, const std::wstring& url,
                          const ExpectedArchive& expected);
