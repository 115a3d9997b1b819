#pragma once
// An update (or a repair) that installs only the listed files the installation lacks or holds
// otherwise, read item by item from the full package by HTTP ranges (package_copy.h) instead of
// downloading all of it.
#include <windows.h>

#include <string>

#include "build_selection.h"
#include "expected_archive.h"
#include "install_transaction.h"
#include "progress_sink.h"
#include "signed_build.h"
#include "update_control.h"

// Above this share of the package, the needed parts cost about what the whole package costs
// (more requests, the headers, the gaps joined): the whole package is downloaded instead.
inline constexpr double kMostOfThePackage = 0.60;

enum class PackageUpdateResult {
    kInstalled,    // the installation is the build now (WM_UPDATE_FINISHED)
    kStopped,      // the player left: the installation as it was (WM_EXTRACT_FAILED)
    kNotDone,      // ranges could not serve it or gave no build: the installation as it was, the
                   // whole package is for the caller to take
};

// The full package named by url with its manifest Size and Sha256 (both required), installed as
// buildOptions say (their build, the signed build, is required). begin is
// called once the needed parts are on disk, before the installation is touched; false there
// means the player left. Progress goes to the sink as bytes of the needed parts.
PackageUpdateResult InstallFromPackage(const std::wstring& folder, const std::wstring& url,
                                       const ExpectedArchive& expected, const InstallOptions& buildOptions,
                                       const BuildSelection& selection, BindCallback& sink, UpdateControl* control,
                                       const std::function<bool()>& begin);
