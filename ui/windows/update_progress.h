#pragma once
// What the update window shows for one progress report of the download.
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

// Release notes separate their lines with "|".
std::wstring ReleaseNotesText(std::wstring notes);
