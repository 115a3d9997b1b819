// extract_bench ARCHIVE FOLDER: extracts every item with the launcher's archive wrapper and
// prints the time it took on stderr. Exit code 0 only when ExtractAll returned 0.
// extract_bench --install ARCHIVE FOLDER [LIST]: the update worker's whole installation phase
// instead (journal, moving aside what the archive replaces, extraction, flushing, removal of the
// old items), with LIST (the signed build's file list, JSON) checked when given; the archive must
// lie in FOLDER, and is deleted on success as after an update.
// extract_bench --player ARCHIVE FOLDER SIZE SHA256: what the launcher does once the archive's
// last byte is in place: the download step's check of the archive (its length and SHA-256), the
// installation up to its commit, the client started (FOLDER\Zorvik.exe), then the old version's
// removal, as the update worker and the update outcome run them.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "archive_check.h"
#include "install_transaction.h"
#include "outcomes.h"
#include "seven_zip_archive.h"
#include "signed_build.h"
#include "update_control.h"
#include "update_messages.h"

namespace {

LARGE_INTEGER g_freq, g_start;

double Since() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - g_start.QuadPart) / g_freq.QuadPart;
}

bool ReadList(const wchar_t* path, BuildList* list) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return in && ParseBuildList(bytes.str(), list);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    QueryPerformanceFrequency(&g_freq);
    QueryPerformanceCounter(&g_start);
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const bool install = mode == L"--install" && (argc == 4 || argc == 5);
    const bool player = mode == L"--player" && argc == 6;
    if (argc != 3 && !install && !player) {
        fwprintf(stderr, L"usage: extract_bench [--install] ARCHIVE FOLDER [LIST]\n"
                         L"       extract_bench --player ARCHIVE FOLDER SIZE SHA256\n");
        return 2;
    }
    const wchar_t* archive = argv[argc == 3 ? 1 : 2];
    std::wstring folder = argv[argc == 3 ? 2 : 3];
    if (folder.back() != L'\\') folder += L'\\';
    if (install) {
        BuildList list;
        InstallOptions options;
        if (argc == 5) {
            if (!ReadList(argv[4], &list)) {
                fwprintf(stderr, L"cannot read the file list %ls\n", argv[4]);
                return 2;
            }
            options.build = &list;
        }
        const double t0 = Since();
        const bool ok = InstallArchive(folder, archive, options).ok();
        fwprintf(stderr, L"InstallArchive%ls=%ls in %.3f s\n", options.build ? L" with the list" : L"",
                 ok ? L"finished" : L"failed", Since() - t0);
        return ok ? 0 : 1;
    }
    if (player) {
        // As the update outcome sets it up for the worker.
        UpdateControl control;
        control.LeaveRemoval();
        InstallOptions options;
        options.control = &control;
        const std::wstring sha(argv[5]);
        const double t0 = Since();
        if (!ArchiveMatches(archive, _wcstoui64(argv[4], nullptr, 10), std::string(sha.begin(), sha.end()))) {
            fwprintf(stderr, L"the archive is not the one named\n");
            return 1;
        }
        const double checked = Since();
        const bool ok = InstallArchive(folder, archive, options).ok();
        const double committed = Since();
        EndUpdate(folder, ok);
        fwprintf(stderr,
                 L"player: archive checked at %.3f s, installation %ls at %.3f s, client started and old version "
                 L"removed at %.3f s\n",
                 checked - t0, ok ? L"committed" : L"failed", committed - t0, Since() - t0);
        return ok ? 0 : 1;
    }
    SevenZipExtractor ex;
    ex.SetArchivePath(archive);
    const double t0 = Since();
    const HRESULT r = ex.ExtractAll(folder);
    fwprintf(stderr, L"ExtractAll=0x%08lx in %.3f s\n", static_cast<unsigned long>(r), Since() - t0);
    return r == S_OK ? 0 : 1;
}
