// extract_bench ARCHIVE FOLDER: extracts every item with the launcher's archive wrapper and
// prints the time it took on stderr. Exit code 0 only when ExtractAll returned 0.
#include <windows.h>

#include <stdio.h>

#include "seven_zip_archive.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fwprintf(stderr, L"usage: extract_bench ARCHIVE FOLDER\n");
        return 2;
    }
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    SevenZipExtractor ex;
    ex.SetArchivePath(argv[1]);
    int32_t r = ex.ExtractAll(argv[2]);
    QueryPerformanceCounter(&b);
    fwprintf(stderr, L"ExtractAll=%ld in %.3f s\n", static_cast<long>(r),
             static_cast<double>(b.QuadPart - a.QuadPart) / f.QuadPart);
    return r == 0 ? 0 : 1;
}
