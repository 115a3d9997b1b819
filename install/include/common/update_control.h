#pragma once
// Shared by the update window and its worker thread; each holds a reference, so it outlives
// both (the worker is detached and may run on after the window has gone).
#include <atomic>

class UpdateControl {
public:
    // Window side, after the player confirmed leaving. True when the process may end at once:
    // the download is still running, and the installation will now never begin. False once the
    // installation has begun: the worker stops at the next item boundary, takes the
    // installation back and posts its one final message, which the window must wait for.
    bool RequestStop() {
        stop_.store(true);
        int expected = kDownloading;
        return state_.compare_exchange_strong(expected, kStopped) || expected == kStopped;
    }

    // Worker side, once the archive is downloaded: true when the installation may begin.
    bool BeginInstall() {
        int expected = kDownloading;
        return state_.compare_exchange_strong(expected, kInstalling);
    }

    bool StopRequested() const { return stop_.load(); }

    // Set before the worker starts by whoever starts the client after the update: the
    // installation then ends at its commit and leaves the old version's removal to that caller
    // (FinishInstallation), so the client need not wait for it.
    void LeaveRemoval() { leaveRemoval_.store(true); }
    bool RemovalLeft() const { return leaveRemoval_.load(); }

private:
    enum : int { kDownloading, kInstalling, kStopped };
    std::atomic<int> state_{kDownloading};
    std::atomic<bool> stop_{false};
    std::atomic<bool> leaveRemoval_{false};
};
