#pragma once
// The update worker: downloads the archive named by a URL into the installation folder, moves
// aside what it replaces, extracts it and ends with exactly one of WM_DOWNLOAD_FAILED,
// WM_EXTRACT_FAILED or WM_UPDATE_FINISHED posted to the window (update_messages.h). The
// installation is one transaction: a failure, a stop or an interruption leaves the old version.
#include <windows.h>

#include <memory>
#include <string>

#include "expected_archive.h"
#include "update_control.h"

// Runs RunUpdate on a new, detached thread with its own copies of the URL, the installation
// folder and what the archive must be (and a reference to the control, when given). False when
// the thread could not be started (then nothing will be posted).
bool StartUpdateWorker(const std::wstring& url, HWND window, const std::wstring& installFolder,
                       std::shared_ptr<UpdateControl> control = nullptr,
                       const ExpectedArchive& expected = ExpectedArchive());

// One update into the installation folder (ending with a backslash). A control, when given, can
// stop the run (UpdateControl::RequestStop). A downloaded archive that is not what `expected`
// says ends the run with WM_DOWNLOAD_FAILED before the installation is touched.
void RunUpdate(const std::wstring& url, HWND window, const std::wstring& installFolder,
               UpdateControl* control = nullptr, const ExpectedArchive& expected = ExpectedArchive());
