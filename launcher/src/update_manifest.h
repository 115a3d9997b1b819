#pragma once
// The update manifest (update.json) as the launcher understands it. No Windows API here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A file the manifest names with its length and SHA-256 (64 lowercase hex digits).
struct ManifestFile {
    std::wstring Url;
    uint64_t Size = 0;
    std::string Sha256;
};

// An archive of the files changed since exactly the version From.
struct ManifestDelta {
    std::wstring From;
    ManifestFile Archive;
};

struct UpdateManifest {
    int32_t Code = 0;
    std::wstring LatestVersion;
    std::wstring UpdateContent;
    std::wstring DownloadUrl;
    // What the downloaded archive must be, when the manifest says so: its length in bytes and
    // its SHA-256 as 64 lowercase hex digits (empty when absent).
    std::optional<uint64_t> Size;
    std::string Sha256;
    // The signed build (Data.Files: its file list) and archives of its changed files only
    // (Data.Deltas), when the manifest names them.
    std::optional<ManifestFile> Files;
    std::vector<ManifestDelta> Deltas;
};

// Interprets a response body (any bytes). A body that is not a JSON document, or whose members
// have types a manifest never uses, gives the defaults; so does a Size that is not a
// non-negative integer or a Sha256 that is not 64 hex digits. Writes the debug line
// "Get Update Url Config Success" when Code is 0. Never throws.
UpdateManifest ParseUpdateManifest(const std::string& body);

// The same without the debug line; true when the line is due (Code 0 and Data read).
bool InterpretUpdateManifest(const std::string& body, UpdateManifest& manifest);
