// The differential update's benchmark program (scripts/bench-differential.sh runs it):
//   differential_bench index FOLDER LIST
//       writes FOLDER\zk_update.index vouching for the files at LIST's paths as they are on disk
//       (size, last-write time, SHA-256), with the installation's own index writer.
//   differential_bench update FOLDER MANIFEST diff|whole
//       one RunUpdate into FOLDER with what the manifest (update.json) names: "diff" with its
//       file list (the worker reads only what differs), "whole" without it (the whole package
//       downloaded and installed). Prints the result and the seconds from the start of RunUpdate
//       to its final message, with the times of its first progress report and of 100 %.
//   differential_bench hash FOLDER LIST
//       SelectDifferences hashing every listed file of FOLDER; prints the bytes and seconds.
// Exit code 0 only when the run did what it should (the update finished, every file matched).
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_index.h"
#include "build_selection.h"
#include "expected_archive.h"
#include "signed_build.h"
#include "update_manifest.h"
#include "update_messages.h"
#include "update_worker.h"
#include "version_file.h"
#include "zk_net.h"
#include "zkbase/files.h"
#include "zkbase/text.h"

namespace {

double Now() {
    static const LARGE_INTEGER f = [] {
        LARGE_INTEGER q;
        QueryPerformanceFrequency(&q);
        return q;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

std::wstring WithSlash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

bool ReadList(const std::wstring& path, BuildList* list) {
    const std::optional<std::string> bytes = zk::ReadSmallFile(path, 64u << 20);
    if (!bytes || !ParseBuildList(*bytes, list)) {
        fwprintf(stderr, L"cannot read the file list %ls\n", path.c_str());
        return false;
    }
    return true;
}

int WriteIndex(const std::wstring& folder, const std::wstring& listPath) {
    BuildList list;
    if (!ReadList(listPath, &list)) return 1;
    std::vector<IndexEntry> entries;
    for (const BuildFile& f : list.files) {
        IndexEntry e{f.path, 0, 0, std::string()};
        const std::optional<std::string> path = zk::Utf8FromWide(folder + f.path);
        uint8_t digest[32];
        uint64_t hashed = 0;
        if (!FileStamp(folder + f.path, &e.size, &e.writeTime) || !path ||
            zk_sha256_file(path->c_str(), digest, &hashed) != ZK_OK || hashed != e.size) {
            fwprintf(stderr, L"cannot measure %ls\n", f.path.c_str());
            return 1;
        }
        e.sha256 = zk::LowerHex(digest, sizeof digest);
        entries.push_back(std::move(e));
    }
    if (!WriteBuildIndex(folder + L"zk_update.index", entries)) {
        fwprintf(stderr, L"cannot write the index\n");
        return 1;
    }
    wprintf(L"index entries=%u\n", static_cast<unsigned>(entries.size()));
    return 0;
}

int Update(const std::wstring& folder, const std::wstring& manifestPath, bool whole) {
    const std::optional<std::string> body = zk::ReadSmallFile(manifestPath, 1u << 20);
    if (!body) {
        fwprintf(stderr, L"cannot read %ls\n", manifestPath.c_str());
        return 1;
    }
    const UpdateManifest m = ParseUpdateManifest(*body);
    if (m.DownloadUrl.empty() || !m.Size || !m.Files) {
        fwprintf(stderr, L"the manifest names no package with its size and file list\n");
        return 1;
    }
    // As the launcher fills it (launcher/app/outcomes.cpp); the whole package leaves the list out.
    ExpectedArchive expected{m.Size, m.Sha256, std::nullopt, {}, ReadInstalledVersion(folder), false, {}, {}, {}, {}, {}, {}};
    if (!whole) expected.Files = SignedFile{m.Files->Url, m.Files->Size, m.Files->Sha256};
    for (const ManifestDelta& d : m.Deltas)
        expected.Deltas.push_back({d.From, SignedFile{d.Archive.Url, d.Archive.Size, d.Archive.Sha256}});

    // The worker posts to a window of this thread, which notes when each report arrives.
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) return 1;
    double start = 0, end = 0;
    std::thread worker([&] {
        start = Now();
        RunUpdate(m.DownloadUrl, window, folder, nullptr, expected);
        end = Now();
    });
    double firstProgress = -1, complete = -1;
    UINT final = 0;
    unsigned reports = 0;
    while (!final) {
        MSG msg;
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
        if (msg.hwnd != window) {
            DispatchMessageW(&msg);
            continue;
        }
        const double t = Now();
        if (msg.message == WM_UPDATE_PROGRESS) {
            ++reports;
            if (firstProgress < 0) firstProgress = t;
            if (msg.wParam == 100 && msg.lParam == 100 && complete < 0) complete = t;
        } else if (msg.message == WM_DOWNLOAD_FAILED || msg.message == WM_EXTRACT_FAILED ||
                   msg.message == WM_UPDATE_FINISHED) {
            final = msg.message;
        }
    }
    worker.join();
    DestroyWindow(window);
    const wchar_t* result = final == WM_UPDATE_FINISHED   ? L"finished"
                            : final == WM_DOWNLOAD_FAILED ? L"download-failed"
                            : final == WM_EXTRACT_FAILED  ? L"extract-failed"
                                                          : L"none";
    auto since = [start](double t) { return t < 0 ? -1.0 : t - start; };
    wprintf(L"mode=%ls result=%ls seconds=%.3f first_progress=%.3f progress_100=%.3f reports=%u\n",
            whole ? L"whole" : L"diff", result, end - start, since(firstProgress), since(complete), reports);
    return final == WM_UPDATE_FINISHED ? 0 : 1;
}

int Hash(const std::wstring& folder, const std::wstring& listPath) {
    BuildList list;
    if (!ReadList(listPath, &list)) return 1;
    const double t0 = Now();
    const BuildSelection s = SelectDifferences(folder, list, true, nullptr);
    const double t1 = Now();
    wprintf(L"hash bytes=%llu seconds=%.3f files=%u needed=%u\n", static_cast<unsigned long long>(s.hashedBytes),
            t1 - t0, static_cast<unsigned>(list.files.size()), static_cast<unsigned>(s.needed.size()));
    return s.needed.empty() ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"index" && argc == 4) return WriteIndex(WithSlash(argv[2]), argv[3]);
    if (mode == L"hash" && argc == 4) return Hash(WithSlash(argv[2]), argv[3]);
    if (mode == L"update" && argc == 5 && (wcscmp(argv[4], L"diff") == 0 || wcscmp(argv[4], L"whole") == 0))
        return Update(WithSlash(argv[2]), argv[3], wcscmp(argv[4], L"whole") == 0);
    fwprintf(stderr,
             L"usage: differential_bench index FOLDER LIST | update FOLDER MANIFEST diff|whole | hash FOLDER LIST\n");
    return 2;
}
