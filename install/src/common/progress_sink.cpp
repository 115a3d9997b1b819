#include "progress_sink.h"

#include "update_messages.h"

namespace {

uint64_t TickCount() { return GetTickCount64(); }

}  // namespace

int WholePercent(uint64_t done, uint64_t total) {
    if (total == 0 || done > total) return -1;
    if (done == total) return 100;
    // done * 100 fits 64 bits while total does; above that both lose their low 7 bits, which
    // moves the result by less than a percent and keeps it rising with done.
    const int shift = total <= UINT64_MAX / 100 ? 0 : 7;
    const uint64_t percent = (done >> shift) * 100 / (total >> shift);
    return percent >= 100 ? 99 : static_cast<int>(percent);
}

BindCallback::BindCallback(HWND window, MonotonicClock clock) : window(window), clock(clock ? clock : &TickCount) {}

void BindCallback::OnProgress(ULONG percent, ULONG outOf) const {
    PostMessageW(window, WM_UPDATE_PROGRESS, static_cast<WPARAM>(percent), static_cast<LPARAM>(outOf));
}

void __cdecl ProgressBridge(void* context, uint64_t downloaded, uint64_t total) {
    auto* sink = static_cast<BindCallback*>(context);
    TransferRate::Estimate estimate;
    // The speed only while there is a percent to follow and bytes still to come.
    if (sink->rate.Report(downloaded, total, sink->clock(), &estimate) &&
        total != 0 && downloaded < total) {
        const uint64_t rate = estimate.bytesPerSecond < 0xFFFFFFFFu ? estimate.bytesPerSecond : 0xFFFFFFFFu;
        const int64_t left = estimate.secondsLeft < 0x7FFFFFFF ? estimate.secondsLeft : 0x7FFFFFFF;
        PostMessageW(sink->window, WM_UPDATE_RATE, static_cast<WPARAM>(rate),
                     static_cast<LPARAM>(static_cast<int32_t>(left)));
    }
    const int percent = WholePercent(downloaded, total);
    // A body longer than it said (the download step ends it) has nothing to show.
    if (total != 0 && percent < 0) return;
    if (total == sink->shownTotal && percent == sink->shownPercent) return;
    sink->shownTotal = total;
    sink->shownPercent = percent;
    if (percent < 0)
        sink->OnProgress(0, 0);
    else
        sink->OnProgress(static_cast<ULONG>(percent), 100);
}

void InstallProgress::Report(uint64_t written, uint64_t total) {
    const int percent = WholePercent(written, total);
    // 7-Zip's decoder threads take turns to report; the exchange keeps the percents rising.
    int last = shown.load();
    do {
        if (percent <= last) return;
    } while (!shown.compare_exchange_weak(last, percent));
    PostMessageW(window, WM_INSTALL_PROGRESS, static_cast<WPARAM>(percent), 100);
}
