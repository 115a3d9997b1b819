#pragma once
// The signed build an installation holds. The update that installs a build with a signed file
// list keeps, inside its transaction, the manifest it was installed from, that manifest's
// signature and the file list, under bookkeeping names (install_names.h); a later update without
// a list removes them. Whoever must know which files are the build's (the launcher before it
// starts the client, an update deciding which files it may remove) asks LoadInstalledBuild,
// which believes the files only as far as the publisher's signature vouches for them.
#include <optional>
#include <string>
#include <vector>

#include "signed_build.h"

// The three as bytes: the manifest exactly as served, its detached signature (base64 text) and
// the file list exactly as fetched (the manifest's Data.Files gives its size and SHA-256).
struct SignedBuildRecord {
    std::string Manifest;
    std::string Signature;
    std::string List;
};

// The keys that vouch: the launcher build's current and backup public keys (base64), and the
// keys its trust record holds retired (a signature by one of those vouches for nothing).
struct BuildKeys {
    std::string Current;
    std::string Backup;
    std::vector<std::string> Retired;
};

// The file list of the build installed in folder (ending with a backslash), or nothing. Nothing
// unless all three files are there as plain files (not links) of at most the sizes the launcher
// takes, the signature verifies with a key of keys that is not retired, the manifest reads as a
// signed build (Code 0, Data.Files) whose Size and Sha256 are the list's, and the list parses
// (ParseBuildList) with the manifest's LatestVersion as its Version. Reads only; never throws.
std::optional<BuildList> LoadInstalledBuild(const std::wstring& folder, const BuildKeys& keys);

// One of the record's files, written at the commit: created under a name that must be free (so
// never through a link or over anything), written and flushed. False leaves nothing behind.
bool CreateRecordFile(const std::wstring& path, const std::string& bytes);

// The record written in place of the one in folder outside a transaction (a repair that found
// every file intact): each file written under its temporary name, flushed, then renamed over the
// old one with write-through (a rename replaces a link itself, never its target).
bool ReplaceSignedBuildRecord(const std::wstring& folder, const SignedBuildRecord& record);
