#pragma once
// An update (or a repair) that installs only the listed files the installation lacks or holds
// otherwise, read item by item from the full package by HTTP ranges (package_copy.h) instead of
// downloading all of it.
#include <windows.h>

#include <string>

#include "build_selection.h"
#include "expected_archive.h"
#include "installed_build.h"
#include "progress_sink.h"
#include "signed_build.h"
#include "update_control.h"
#include "update_result.h"

// Above this share of the package, the needed parts cost about what the whole package costs
// (more requests, the headers, the gaps joined): the whole package is downloaded instead.
inline constexpr double kMostOfThePackage = 0.60;

enum class PackageUpdateResult {
    kInstalled,    // the installation is the build now (WM_UPDATE_FINISHED)
    kStopped,      // the player left: the installation as it was (WM_EXTRACT_FAILED)
    kNotDone,      // ranges could not serve it or gave no build: the installation as it was, the
                   // whole package is for the caller to take
    kMoveFailed,   // an installed item could not be moved aside (held by another program): the
                   // installation as it was, the fetched parts kept; the whole package would fail
                   // the same way (*failure says where)
};

// The full package named by url with its manifest Size and Sha256 (both required); installedBuild:
// the verified list of the build installed now, or null (install_transaction.h). begin is
// called once the needed parts are planned, before the installation is touched; false there
// means the player left. The parts are then fetched while the installation runs, each item
// installed as its part arrives, the commit waiting for all of them. Progress goes to the sink
// as bytes of the needed parts, then to the window as the installation's.
PackageUpdateResult InstallFromPackage(const std::wstring& folder, const std::wstring& url,
                                       const ExpectedArchive& expected, const BuildList& build, const BuildList* installedBuild,
                                       const BuildSelection& selection, BindCallback& sink, UpdateControl* control,
                                       const std::function<bool()>& begin, const SignedBuildRecord* record,
                                       UpdateResult* failure = nullptr);
