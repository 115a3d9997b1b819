#pragma once
// The client runs elevated (it inherits the launcher's rights), so with a publisher key it is
// started only as the signed build has it: Zorvik.exe is hashed (held against writes and
// deletion until it has started) and compared with the installed build's verified file list
// (LoadInstalledBuild).
#include <string>

#include "update_manifest.h"

// What vouches for the client. Key empty (a build without a publisher key): nothing is signed,
// the client starts as it is.
struct ClientVouching {
    std::string Key, BackupKey;
    // The manifest of this run names a signed build (Data.Files): an installation without a
    // verified record of its build is then not vouched for either.
    bool SignedBuilds = false;
};

ClientVouching VouchingOf(const std::string& key, const std::string& backup, const UpdateManifest& manifest);

enum class ClientStart {
    Started,
    NotStarted,         // missing or not a program (as LaunchClient reports)
    NotTheSignedBuild,  // not started: it is not the file the signed build lists
};

ClientStart StartVouchedClient(const std::wstring& folder, const ClientVouching& vouching);
