#pragma once
// Where the archive wrapper reads an archive from when it is not simply a file on disk: the full
// package on the update server, of which only some parts are local (package_copy.h).
#include <windows.h>

#include <cstdint>

class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    // The archive's whole length.
    virtual uint64_t Size() const = 0;
    // Reads up to size bytes at pos (fewer only at the end); S_OK or the failure.
    virtual HRESULT ReadAt(uint64_t pos, void* data, uint32_t size, uint32_t* got) = 0;
};
