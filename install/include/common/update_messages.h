#pragma once
// Messages the update worker posts to the update window: fixed numbers in the application's own
// range (the numbers above 0xC000 belong to messages the system registers).
// All carry wParam = lParam = 0, except:
// - WM_UPDATE_PROGRESS, the download: wParam = the whole percent done, lParam = 100
//   (progress_sink.h; 0 while the size is unknown);
// - WM_UPDATE_RATE, the download's speed, about once a second from its second second on:
//   wParam = bytes per second (smoothed; 32 bits, at most 0xFFFFFFFF), lParam = seconds left
//   (at most 0x7FFFFFFF; -1 when not known);
// - WM_INSTALL_PROGRESS, the installation after the download: wParam = the whole percent of its
//   bytes written, lParam = 100;
// - WM_UPDATE_STATUS: wParam = an UpdateStatus, lParam = the number of files it concerns.
// WM_FILE_HELD alone is sent (SendMessageW), not posted, before anything is fetched: a file the
// update must replace is held open by another program. wParam = 0, lParam = a const HeldFile*,
// valid only during the call. The window answers IDOK to have the worker look again (the player
// closed the program), anything else to give up; a window that does not know it answers 0.
// WM_DISK_FULL is sent too, before anything is fetched or touched: the installation's volume
// lacks room for what the update would write. wParam = 0, lParam = a const DiskRoom*, valid
// only during the call; the answer is not read. The worker's final message (WM_DOWNLOAD_FAILED)
// follows.
#include <windows.h>

#include <cstdint>

#define WM_DOWNLOAD_FAILED (WM_APP + 0xE0)
#define WM_EXTRACT_FAILED (WM_APP + 0xE1)
#define WM_UPDATE_FINISHED (WM_APP + 0xE2)
#define WM_UPDATE_PROGRESS (WM_APP + 0xF0)
#define WM_UPDATE_STATUS (WM_APP + 0xF1)
#define WM_UPDATE_RATE (WM_APP + 0xF2)
#define WM_INSTALL_PROGRESS (WM_APP + 0xF3)
#define WM_FILE_HELD (WM_APP + 0xF4)
#define WM_DISK_FULL (WM_APP + 0xF5)

// What WM_FILE_HELD names: the file by its path below the installation folder, and the program
// holding it (the system's name for it, or "another program").
struct HeldFile {
    const wchar_t* path;
    const wchar_t* holder;
};

// What WM_DISK_FULL tells: the bytes the update needs on the volume (the margin included) and
// the bytes free there for this user.
struct DiskRoom {
    uint64_t needed;
    uint64_t free;
};

// What a repair is doing, for the text the window shows instead of release notes.
enum UpdateStatus : WPARAM {
    kStatusChecking = 1,   // the installed files are being checked
    kStatusRepairing = 2,  // lParam files differ and are being fetched again
    kStatusIntact = 3,     // every file is as the build has it: nothing to repair
};
