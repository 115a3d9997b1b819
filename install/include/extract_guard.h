#pragma once
// What an extraction asks of the installation it is part of. The archive wrapper on its own (no
// guard) replaces whatever stands at a target; inside an installation nothing may be lost.
#include <windows.h>

#include <cstdint>
#include <string>

class ExtractGuard {
public:
    virtual ~ExtractGuard() = default;
    // Checked at every item boundary: true ends the extraction with E_ABORT.
    virtual bool StopRequested() = 0;
    // The path, relative to the destination, that an item is written to; "" for an item the
    // installation did not plan, which fails the extraction.
    virtual std::wstring Place(const std::wstring& itemPath) = 0;
    // Something stands at a file item's target (relative path): S_OK once it is out of the way.
    virtual HRESULT MakeRoom(const std::wstring& relative) = 0;
    // A file was created at path (full path).
    virtual void Written(const std::wstring& path) = 0;
    // True when the installation wants each written file's SHA-256, computed as it is written.
    virtual bool WantsDigests() = 0;
    // An item is complete; for a file written with a digest, its SHA-256 (hex, "" when not
    // known) and size.
    virtual void ItemDone(const std::string& sha256, uint64_t size) = 0;
};
