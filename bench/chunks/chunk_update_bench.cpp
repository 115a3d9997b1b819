// chunk_update_bench FOLDER LIST_URL LIST_SIZE LIST_SHA256 PACKAGE_URL PACKAGE_SIZE PACKAGE_SHA256
//                    [repair | INSTALLED_LIST]
// One update of the installation in FOLDER through the update worker, as the launcher runs it
// once it has the signed manifest (whose Data.Files and full package these are): the selection,
// the chunks (or the package's blocks, or the whole package), the transaction. With
// INSTALLED_LIST (the installed build's file list, a file), the index an update to that build
// would have written is written first (not timed), so that it vouches for the files as they are
// (a copied installation is not the files its copied index recorded). Prints
// "seconds=<s> final=<message>" on stdout; exit code 0 only when the update finished.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_index.h"
#include "expected_archive.h"
#include "install_names.h"
#include "signed_build.h"
#include "update_messages.h"
#include "update_worker.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 8 && argc != 9) {
        fwprintf(stderr, L"usage: chunk_update_bench FOLDER LIST_URL LIST_SIZE LIST_SHA256 PACKAGE_URL PACKAGE_SIZE "
                         L"PACKAGE_SHA256 [repair]\n");
        return 2;
    }
    std::wstring folder = argv[1];
    if (folder.back() != L'\\') folder += L'\\';
    const auto ascii = [](const wchar_t* w) {
        std::string s;
        for (; *w; ++w) s.push_back(static_cast<char>(*w));
        return s;
    };
    ExpectedArchive expected;
    expected.Files = SignedFile{argv[2], _wcstoui64(argv[3], nullptr, 10), ascii(argv[4])};
    expected.Size = _wcstoui64(argv[6], nullptr, 10);
    expected.Sha256 = ascii(argv[7]);
    expected.Repair = argc == 9 && std::wstring(argv[8]) == L"repair";
    if (argc == 9 && !expected.Repair) {
        std::ifstream in(argv[8], std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        BuildList installed;
        std::vector<IndexEntry> index;
        if (!ParseBuildList(bytes.str(), &installed)) return 2;
        for (const BuildFile& f : installed.files) {
            IndexEntry e{f.path, 0, 0, f.sha256};
            if (!ReadFileIdentity(folder + f.path, &e)) return 2;
            index.push_back(e);
        }
        if (!WriteBuildIndex(folder + kIndexName, index)) return 2;
    }
    // A message-only window takes the worker's messages; only the final one is looked at.
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    RunUpdate(argv[5], window, folder, nullptr, expected);
    QueryPerformanceCounter(&t1);
    UINT final = 0;
    MSG m;
    while (PeekMessageW(&m, window, 0, 0, PM_REMOVE))
        if (m.message == WM_DOWNLOAD_FAILED || m.message == WM_EXTRACT_FAILED || m.message == WM_UPDATE_FINISHED)
            final = m.message;
    printf("seconds=%.3f final=%s\n", static_cast<double>(t1.QuadPart - t0.QuadPart) / freq.QuadPart,
           final == WM_UPDATE_FINISHED ? "finished" : final == WM_EXTRACT_FAILED ? "extract-failed"
                                                    : final == WM_DOWNLOAD_FAILED ? "download-failed" : "none");
    return final == WM_UPDATE_FINISHED ? 0 : 1;
}
