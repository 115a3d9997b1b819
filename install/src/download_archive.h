#pragma once
// The download step: fetches the update archive into a file, resuming what an earlier attempt or
// run left when the server vouches for it, checks it against what the manifest says, and turns
// the network library's progress reports into WM_UPDATE_PROGRESS messages.
#include <windows.h>

#include <stdint.h>

#include <string>

#include "expected_archive.h"

// Progress sink bound to the update window: posts WM_UPDATE_PROGRESS. A plain value, copied into
// the download step; it remembers what the window was last told.
class BindCallback {
public:
    explicit BindCallback(HWND window) : window(window) {}

    // Posts WM_UPDATE_PROGRESS (progress, progressMax) to the window.
    void OnProgress(ULONG progress, ULONG progressMax) const;

private:
    friend void __cdecl ProgressBridge(void* context, uint64_t downloaded, uint64_t total);

    HWND window;
    // The window shows whole percents only, and under Wine every posted message costs its thread
    // tens of microseconds: one message per 8 KiB would keep it busy for a quarter of a fast
    // download. So only reports that change the percent (and the first and last) go out.
    uint64_t shownTotal = 0;
    int shownPercent = -1;
};

// zk_progress_fn-shaped; the context is the BindCallback. Passes the report on, cut to the low
// 32 bits, when the window would show something new.
void __cdecl ProgressBridge(void* context, uint64_t downloaded, uint64_t total);

// Downloads an https URL into the file (creating its folder when missing). A partial file with
// a matching record beside it is resumed; a body that stops early after some bytes is asked for
// again from where it stopped (Range, If-Range), up to 3 times after pauses of 1, 2 and 4 s.
// True when the whole archive is in the file and is what the manifest says; a mismatch
// (or a body longer than Size, stopped as soon as it passes it) deletes it and its record. A
// non-https URL fails before any request.
bool DownloadArchive(const std::wstring& url, const std::wstring& path, BindCallback sink,
                     const ExpectedArchive& expected = ExpectedArchive());
