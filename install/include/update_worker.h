#pragma once
// The update worker: downloads the archive named by a URL into the installation folder, moves
// aside what it replaces, extracts it and ends with exactly one of WM_DOWNLOAD_FAILED,
// WM_EXTRACT_FAILED or WM_UPDATE_FINISHED posted to the window (update_messages.h).
#include <windows.h>

#include <string>

// Starts UpdateWorker on a new, detached thread with its own copy of the URL. False when the
// thread could not be started (then nothing will be posted).
bool StartUpdateWorker(const std::wstring& url, HWND window);

// The thread's entry: installs into the folder of the running executable.
void UpdateWorker(std::wstring url, HWND window);

// The same run with an explicit installation folder (ending with a backslash).
void RunUpdate(const std::wstring& url, HWND window, const std::wstring& installFolder);
