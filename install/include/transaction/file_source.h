#pragma once
// Files an installation writes from elsewhere than an archive (a file put together from its
// chunks): the installation places each one, moves what is in its way aside, creates it new and
// bounds it by its listed size, digests it, journals and flushes it like an extracted file; the
// source only delivers its bytes.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class FileSource {
public:
    virtual ~FileSource() = default;
    using WriteFn = std::function<bool(const uint8_t* data, size_t n)>;
    // Delivers the whole content of the listed file at path (relative, as the list names it)
    // through write, front to back; write answers false once it cannot take them (then the
    // source stops). S_OK once every byte went out right; a failure code otherwise, and the
    // installation is taken back.
    virtual HRESULT Write(const std::wstring& path, const WriteFn& write) = 0;
    // After the last file, whatever the outcome: what the source holds open may go (the
    // installation's old files among it, before they are removed).
    virtual void Finished() {}
};
