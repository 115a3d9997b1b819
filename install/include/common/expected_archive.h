#pragma once
// What the update manifest says the update is: the archive's length in bytes and its SHA-256 as
// 64 lowercase hex digits (either may be absent, then it is not checked), and, when the manifest
// names the signed build, its file list and the archives of changed files only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A signed file on the update server: where it is, its length and its SHA-256.
struct SignedFile {
    std::wstring Url;
    uint64_t Size = 0;
    std::string Sha256;
};

// An archive of the files that changed since exactly one older version.
struct DeltaArchive {
    std::wstring From;
    SignedFile Archive;
};

struct ExpectedArchive {
    std::optional<uint64_t> Size;
    std::string Sha256;
    // The new build's file list (Data.Files): with it, the installation must end as that build.
    std::optional<SignedFile> Files;
    // Data.Deltas: used only over exactly their From version, else the full package.
    std::vector<DeltaArchive> Deltas;
    // The version the installation holds now (the text of its version file).
    std::wstring InstalledVersion;
    // A repair asked for by the player: every listed file is hashed, whatever the index says,
    // and never a delta.
    bool Repair = false;
    // The manifest's exact bytes and its signature (builds with a publisher key): with Files,
    // kept by the installation as the record of the build it installed.
    std::string SignedManifest;
    std::string ManifestSignature;
    // Data.Mirrors: other base URLs serving the same files (archive_url.h: MirrorUrls).
    std::vector<std::wstring> Mirrors;
    // The keys the installed build's signed record is believed by (installed_build.h): the
    // launcher build's current and backup key, and the keys its trust record holds retired.
    // Without a current key no record is believed, and nothing is removed as the old build's.
    std::string VouchingKey;
    std::string VouchingBackupKey;
    std::vector<std::string> RetiredKeys;
};
