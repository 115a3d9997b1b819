#pragma once
// What an extraction asks of the installation it is part of. The archive wrapper on its own (no
// guard) replaces whatever stands at a target; inside an installation nothing may be lost.
#include <windows.h>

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
    // An item is complete.
    virtual void ItemDone() = 0;
};
