#pragma once
// The download's progress as the update window sees it: WM_UPDATE_PROGRESS carries the whole
// percent, worked out here from the 64-bit counts, so an archive of any size (up to 2^63 bytes)
// moves the bar; the message's two 32-bit parameters could not hold the counts themselves.
// WM_UPDATE_RATE adds the speed and the time left, WM_INSTALL_PROGRESS the installation's share.
#include <windows.h>

#include <stdint.h>

#include <atomic>

#include "transfer_rate.h"

// done out of total in whole percent, truncated: 0..100, 100 only once done reaches total.
// -1 when the pair says nothing (total 0, the size unknown; or done above total).
int WholePercent(uint64_t done, uint64_t total);

// Milliseconds of a monotonic clock (GetTickCount64 unless a test gives its own).
using MonotonicClock = uint64_t (*)();

// Progress sink bound to the update window. A plain value, copied into the download step; it
// remembers what the window was last told.
class BindCallback {
public:
    explicit BindCallback(HWND window, MonotonicClock clock = nullptr);

    // Posts WM_UPDATE_PROGRESS (percent, 100), or (0, 0) while the size is unknown.
    void OnProgress(ULONG percent, ULONG outOf) const;

    HWND Window() const { return window; }

private:
    friend void __cdecl ProgressBridge(void* context, uint64_t downloaded, uint64_t total);

    HWND window;
    MonotonicClock clock;
    // Under Wine every posted message costs the window's thread tens of microseconds: one
    // message per 8 KiB would keep it busy for a quarter of a fast download. So only reports
    // that change the percent (and the first) go out, and the speed once a second.
    uint64_t shownTotal = 0;
    int shownPercent = -2;
    TransferRate rate;
};

// zk_progress_fn-shaped; the context is the BindCallback. Passes the report on as a whole
// percent when the window would show something new, and the speed when a second has passed.
void __cdecl ProgressBridge(void* context, uint64_t downloaded, uint64_t total);

// The installation's progress for the window: bytes written of the total as whole percents,
// each posted once and never going back (WM_INSTALL_PROGRESS). Report may be called from the
// extraction's own threads.
class InstallProgress {
public:
    explicit InstallProgress(HWND window) : window(window) {}
    InstallProgress(const InstallProgress&) = delete;
    InstallProgress& operator=(const InstallProgress&) = delete;

    void Report(uint64_t written, uint64_t total);

private:
    HWND window;
    std::atomic<int> shown{-1};
};
