#include "update_progress.h"

namespace {

const wchar_t kDownloadingText[] = L"下载中，请稍候...";
const wchar_t kUpgradingText[] = L"升级中，请稍候...";

void Show(int percent, const wchar_t* text, ProgressView& view) {
    view.percent = percent;
    view.status = text + std::to_wstring(percent) + L"%";
    view.barWidth = percent * 5;
}

}  // namespace

bool ComputeProgress(std::uint32_t done, std::int32_t total, ProgressView& view) {
    if (total <= 0 || static_cast<std::uint32_t>(total) < done) return false;
    // 64-bit product: 2^32 * 100 does not fit in 32 bits.
    const auto percent = static_cast<int>(static_cast<std::int64_t>(done) * 100 / static_cast<std::int64_t>(total));
    Show(percent, percent == 100 ? kUpgradingText : kDownloadingText, view);
    return true;
}

bool ComputeInstallProgress(std::uint32_t percent, ProgressView& view) {
    if (percent > 100) return false;
    Show(static_cast<int>(percent), kUpgradingText, view);
    return true;
}

std::wstring RateText(std::uint64_t bytesPerSecond) {
    static const wchar_t* const kUnits[] = {L" KB/s", L" MB/s", L" GB/s"};
    if (bytesPerSecond < 1024) return std::to_wstring(bytesPerSecond) + L" B/s";
    std::uint64_t unit = 1024;
    for (size_t u = 0;; ++u, unit *= 1024) {
        const bool last = u + 1 == sizeof kUnits / sizeof kUnits[0];
        if (!last && bytesPerSecond >= unit * 1024) continue;
        // Rounded from the whole units and the rest: no sum or product that could overflow.
        const std::uint64_t whole = bytesPerSecond / unit, rest = bytesPerSecond % unit;
        const std::uint64_t tenths = whole * 10 + (rest * 10 + unit / 2) / unit;
        if (tenths < 1000)
            return std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10) + kUnits[u];
        const std::uint64_t rounded = whole + (rest >= unit - rest ? 1 : 0);
        // 1023.6 KB/s shows as 1.0 MB/s, not as 1024 KB/s.
        if (rounded >= 1024 && !last) continue;
        return std::to_wstring(rounded) + kUnits[u];
    }
}

std::wstring SizeText(std::uint64_t bytes, bool up) {
    static const wchar_t* const kUnits[] = {L" KB", L" MB", L" GB", L" TB"};
    if (bytes < 1024) return std::to_wstring(bytes) + L" B";
    std::uint64_t unit = 1024;
    for (size_t u = 0;; ++u, unit *= 1024) {
        const bool last = u + 1 == sizeof kUnits / sizeof kUnits[0];
        if (!last && bytes >= unit * 1024) continue;
        const std::uint64_t whole = bytes / unit, rest = bytes % unit;
        // Tenths from the whole units and the rest: nothing that could overflow.
        const std::uint64_t tenths = whole * 10 + (rest * 10 + (up ? unit - 1 : 0)) / unit;
        if (tenths < 1000)
            return std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10) + kUnits[u];
        const std::uint64_t rounded = whole + (up && rest ? 1 : 0);
        if (rounded >= 1024 && !last) continue;  // 1023.9 KB up is 1.0 MB
        return std::to_wstring(rounded) + kUnits[u];
    }
}

std::wstring DiskFullText(std::uint64_t needed, std::uint64_t free) {
    return L"磁盘空间不足：需要 " + SizeText(needed, true) + L"，可用 " + SizeText(free, false) + L"。请清理磁盘后重试。";
}

std::wstring TimeLeftText(std::uint64_t seconds) {
    if (seconds < 60) return L"剩余 " + std::to_wstring(seconds) + L"秒";
    if (seconds < 3600)
        return L"剩余 " + std::to_wstring(seconds / 60) + L"分" + std::to_wstring(seconds % 60) + L"秒";
    return L"剩余 " + std::to_wstring(seconds / 3600) + L"小时" + std::to_wstring(seconds % 3600 / 60) + L"分";
}

std::wstring RateSuffix(std::uint64_t bytesPerSecond, std::int64_t secondsLeft) {
    std::wstring text = L"  " + RateText(bytesPerSecond);
    if (secondsLeft >= 0) text += L"  " + TimeLeftText(static_cast<std::uint64_t>(secondsLeft));
    return text;
}

std::wstring ReleaseNotesText(std::wstring notes) {
    for (wchar_t& c : notes) {
        if (c == L'|') c = L'\n';
    }
    return notes;
}
