#include "net_library.h"

#include <windows.h>

#include "file_digest.h"
#include "zkbase/handles.h"

HMODULE LoadCheckedNetLibrary(const std::wstring& folder, const char* expected_sha256) {
    const std::wstring path = folder + L"zk_net.dll";
    // No sharing of writes or deletion: from the digest to the loader's mapping, nobody can put
    // another file under the name. A mapped image cannot be changed afterwards.
    const zk::KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return nullptr;
    std::string digest;
    if (!Sha256OfOpenFile(file.get(), digest) || digest != expected_sha256) return nullptr;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
