#pragma once
// What the update window shows for the worker's progress reports.
#include <cstdint>
#include <string>

struct ProgressView {
    int percent = 0;          // 0..100
    std::wstring status;      // text of the status line
    int barWidth = 0;         // pixels, percent x 5
};

// done and total are the message's low 32 bits: done unsigned, total signed. False for an
// impossible pair (total 0 or negative, or done above total); the display then stays as it is.
bool ComputeProgress(std::uint32_t done, std::int32_t total, ProgressView& view);

// The installation's share of its bytes written, in whole percent: the bar and the upgrading
// text follow it. False for a percent above 100.
bool ComputeInstallProgress(std::uint32_t percent, ProgressView& view);

// A speed as the status line shows it: B/s under 1 KB/s, else KB/s, MB/s or GB/s (of 1024),
// with one decimal below 100 of the unit ("12.4 MB/s", "512 KB/s").
std::wstring RateText(std::uint64_t bytesPerSecond);

// A size as the window shows it: B under 1 KB, else KB, MB, GB or TB (of 1024), with one
// decimal below 100 of the unit ("1.5 GB", "512 KB"); rounded up when `up`, else down, so that
// a figure needed never shows as less than it is, nor one free as more.
std::wstring SizeText(std::uint64_t bytes, bool up);

// The box of a volume without room for the update: "磁盘空间不足：需要 1.5 GB，可用 800 MB。请清理磁盘后重试。"
std::wstring DiskFullText(std::uint64_t needed, std::uint64_t free);

// "剩余 X秒" under a minute, "剩余 X分Y秒" under an hour, else "剩余 X小时Y分".
std::wstring TimeLeftText(std::uint64_t seconds);

// What follows the downloading percent: "  12.4 MB/s  剩余 1分20秒", without the time left when
// it is not known (negative).
std::wstring RateSuffix(std::uint64_t bytesPerSecond, std::int64_t secondsLeft);

// Release notes separate their lines with "|".
std::wstring ReleaseNotesText(std::wstring notes);
