#include "written_files.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "fs_helpers.h"
#include "install_names.h"
#include "write_digest.h"
#include "zkbase/diagnostics.h"
#include "zkbase/handles.h"
#include "zkbase/last_error.h"

namespace {

// One file: placed, room made, created new, bounded, digested, noted for the flush.
HRESULT WriteOne(const std::wstring& folder, ExtractGuard& guard, FileSource& source, const std::wstring& path,
                 uint64_t* written, uint64_t total) {
    if (guard.StopRequested()) return E_ABORT;
    const std::wstring relative = guard.Place(path);
    if (relative.empty()) return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    const std::wstring target = JoinPath(folder, relative);
    if (PathExists(target)) {
        const HRESULT hr = guard.MakeRoom(relative);
        if (FAILED(hr)) return hr;
    }
    if (!EnsureFolderTree(ParentFolder(target))) return HRESULT_FROM_WIN32(ERROR_CANNOT_MAKE);
    // Created new: whatever stood at the name went aside above, and nothing is written through a link.
    zk::KernelHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return zk::LastErrorFailure();
    guard.Written(target);
    zk::DebugLine(L"FileBegin:" + target);
    std::shared_ptr<WriteDigest> digest = guard.NewDigest();
    const uint64_t limit = guard.SizeLimit(relative);
    uint64_t size = 0;
    HRESULT writeFailure = S_OK;
    const FileSource::WriteFn write = [&](const uint8_t* data, size_t n) {
        // Never more than the listed size: such bytes are not written at all.
        if (n > limit - size) {
            writeFailure = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
            return false;
        }
        while (n > 0) {
            const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
            DWORD put = 0;
            if (!WriteFile(file.get(), data, want, &put, nullptr) || put == 0) {
                writeFailure = zk::LastErrorFailure();
                return false;
            }
            if (digest) digest->Add(data, put);
            data += put;
            n -= put;
            size += put;
            *written += put;
        }
        guard.Extracted(*written, total);
        return true;
    };
    const HRESULT hr = source.Write(path, write);
    if (FAILED(writeFailure)) return writeFailure;
    if (FAILED(hr)) return hr;
    file.reset();
    zk::DebugLine(L"FileDone:" + target);
    guard.ItemDone(std::move(digest));
    return S_OK;
}

}  // namespace

HRESULT WriteFilesFromSource(const std::wstring& folder, ExtractGuard& guard, FileSource& source,
                             const std::vector<std::wstring>& paths, const BuildList& build, std::wstring* failedItem) {
    std::unordered_map<std::wstring, uint64_t> sizes;
    for (const BuildFile& f : build.files) sizes[PathKey(f.path)] = f.size;
    // The version file last, as the extraction puts it.
    std::vector<std::wstring> order = paths;
    const std::wstring versionKey = PathKey(kVersionFileName);
    std::stable_partition(order.begin(), order.end(), [&](const std::wstring& p) { return PathKey(p) != versionKey; });
    uint64_t total = 0, written = 0;
    for (const std::wstring& p : order) total += sizes[PathKey(p)];
    guard.Extracted(0, total);
    HRESULT hr = S_OK;
    for (const std::wstring& p : order) {
        hr = WriteOne(folder, guard, source, p, &written, total);
        if (FAILED(hr)) {
            *failedItem = p;
            break;
        }
    }
    source.Finished();
    return hr;
}
