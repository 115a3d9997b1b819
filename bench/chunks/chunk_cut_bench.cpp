// Cuts and hashes one file as the launcher does with an installed file, rounds times:
//   chunk_cut_bench.exe FILE [ROUNDS]
// prints per round "cut <bytes> bytes <chunks> chunks <seconds> s".
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "file_cutter.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: chunk_cut_bench FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? _wtoi(argv[2]) : 1;
    for (int r = 0; r < rounds; ++r) {
        // Opened anew each round, so that every round reads from the first byte; the opening
        // itself is not timed.
        HANDLE f = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "cannot open the file\n");
            return 1;
        }
        // The time covers reading the file as well as cutting and hashing it, since CutStream
        // pulls its bytes through the callback.
        const auto start = std::chrono::steady_clock::now();
        std::vector<chunks::CutChunk> cut;
        uint64_t total = 0;
        const bool ok = chunks::CutStream(
            chunks::ChunkParams(),
            [f](uint8_t* buf, size_t n, size_t* got) {
                DWORD read = 0;
                // ReadFile counts in a DWORD, so a request is capped at 1 GiB; got tells how much
                // really came.
                const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
                // At the end of the file ReadFile succeeds with 0 bytes, so false means a real
                // read error.
                if (!ReadFile(f, buf, want, &read, nullptr)) return false;
                *got = read;
                return true;
            },
            &cut, &total);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Closed before ok is looked at, so the failure path has no handle left to close.
        CloseHandle(f);
        if (!ok) {
            std::fprintf(stderr, "read failed\n");
            return 1;
        }
        std::printf("cut %llu bytes %zu chunks %.3f s\n", static_cast<unsigned long long>(total), cut.size(), s);
        // Shows each round's line as it ends, even when stdout is a pipe.
        std::fflush(stdout);
    }
    return 0;
}
