#include "progress_sink.h"

#include "update_messages.h"

int WholePercent(uint64_t done, uint64_t total) {
    if (total == 0 || done > total) return -1;
    if (done == total) return 100;
    // done * 100 fits 64 bits while total does; above that both lose their low 7 bits, which
    // moves the result by less than a percent and keeps it rising with done.
    const int shift = total <= UINT64_MAX / 100 ? 0 : 7;
    const uint64_t percent = (done >> shift) * 100 / (total >> shift);
    return percent >= 100 ? 99 : static_cast<int>(percent);
}

void BindCallback::OnProgress(ULONG percent, ULONG outOf) const {
    PostMessageW(window, WM_UPDATE_PROGRESS, static_cast<WPARAM>(percent), static_cast<LPARAM>(outOf));
}

void __cdecl ProgressBridge(void* context, uint64_t downloaded, uint64_t total) {
    auto* sink = static_cast<BindCallback*>(context);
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
