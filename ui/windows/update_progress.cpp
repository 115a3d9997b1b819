/*
 * Turns a download's running counts into the text and bar width to show, and release notes into
 * separate lines.
 */
#include "update_progress.h"

bool ComputeProgress(std::uint32_t done, std::int32_t total, ProgressView& view) {
    if (total <= 0 || static_cast<std::uint32_t>(total) < done) return false;
    // 64-bit product: 2^32 * 100 does not fit in 32 bits.
    const std::int64_t percent = static_cast<std::int64_t>(done) * 100 / static_cast<std::int64_t>(total);
    // Division truncates: 999 of 1000 gives 99% and width 495, so the second status text waits
    // until done equals total.
    view.percent = static_cast<int>(percent);
    view.status = (percent == 100 ? L"升级中，请稍候..." : L"下载中，请稍候...") + std::to_wstring(percent) + L"%";
    view.barWidth = view.percent * 5;
    return true;
}

std::wstring ReleaseNotesText(std::wstring notes) {
    for (wchar_t& c : notes) {
        if (c == L'|') c = L'\n';
    }
    return notes;
}
