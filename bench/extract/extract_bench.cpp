// extract_bench ARCHIVE FOLDER: extracts every item with the launcher's archive wrapper and
// prints the time it took on stderr. Exit code 0 only when ExtractAll returned 0.
// extract_bench --install ARCHIVE FOLDER: the update worker's whole installation phase instead
// (journal, moving aside what the archive replaces, extraction, flushing, removal of the old
// items); the archive must lie in FOLDER, and is deleted on success as after an update.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include <string>

#include "install_transaction.h"
#include "seven_zip_archive.h"
#include "update_messages.h"

int wmain(int argc, wchar_t** argv) {
    const bool install = argc == 4 && wcscmp(argv[1], L"--install") == 0;
    if (argc != 3 && !install) {
        fwprintf(stderr, L"usage: extract_bench [--install] ARCHIVE FOLDER\n");
        return 2;
    }
    const wchar_t* archive = argv[install ? 2 : 1];
    std::wstring folder = argv[install ? 3 : 2];
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    bool ok;
    if (install) {
        if (folder.back() != L'\\') folder += L'\\';
        UINT message = InstallArchive(folder, archive, nullptr);
        ok = message == WM_UPDATE_FINISHED;
        QueryPerformanceCounter(&b);
        fwprintf(stderr, L"InstallArchive=%ls in %.3f s\n", ok ? L"finished" : L"failed",
                 static_cast<double>(b.QuadPart - a.QuadPart) / f.QuadPart);
    } else {
        SevenZipExtractor ex;
        ex.SetArchivePath(archive);
        const HRESULT r = ex.ExtractAll(folder);
        ok = r == S_OK;
        QueryPerformanceCounter(&b);
        fwprintf(stderr, L"ExtractAll=0x%08lx in %.3f s\n", static_cast<unsigned long>(r),
                 static_cast<double>(b.QuadPart - a.QuadPart) / f.QuadPart);
    }
    return ok ? 0 : 1;
}
