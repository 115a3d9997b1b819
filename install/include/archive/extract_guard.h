#pragma once
// What an extraction asks of the installation it is part of. The archive wrapper on its own (no
// guard) replaces whatever stands at a target; inside an installation nothing may be lost.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

class WriteDigest;

class ExtractGuard {
public:
    virtual ~ExtractGuard() = default;
    // Checked at every item boundary: true ends the extraction with E_ABORT.
    virtual bool StopRequested() = 0;
    // The path, relative to the destination, that an item is written to; "" for an item the
    // installation did not plan, which fails the extraction.
    virtual std::wstring Place(const std::wstring& itemPath) = 0;
    // The most a file item at this target (relative path) may hold: what the signed build lists
    // for it. No limit by default (the archive's own size still bounds the item).
    virtual uint64_t SizeLimit(const std::wstring& /*relative*/) { return UINT64_MAX; }
    // Something stands at a file item's target (relative path): S_OK once it is out of the way.
    virtual HRESULT MakeRoom(const std::wstring& relative) = 0;
    // A file was created at path (full path).
    virtual void Written(const std::wstring& path) = 0;
    // For a file about to be written: the digest that its bytes are fed to, when the installation
    // wants each written file's SHA-256 computed as it is written; null when it does not.
    virtual std::shared_ptr<WriteDigest> NewDigest() = 0;
    // An item is complete; for a file written, the digest NewDigest gave for it (null without
    // one), which the installation finishes when it needs the value.
    virtual void ItemDone(std::shared_ptr<WriteDigest> digest) = 0;
    // The extraction's progress: bytes unpacked of the total it will unpack (7-Zip's counts,
    // rising). Called on the extracting thread or, in turn, on the decoder's own threads.
    virtual void Extracted(uint64_t /*done*/, uint64_t /*total*/) noexcept {}
};
