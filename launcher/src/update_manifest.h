#pragma once
// The update manifest (update.json) as the launcher understands it. No Windows API here.
#include <cstdint>
#include <optional>
#include <string>

struct UpdateManifest {
    int32_t Code = 0;
    std::wstring LatestVersion;
    std::wstring UpdateContent;
    std::wstring DownloadUrl;
    // What the downloaded archive must be, when the manifest says so: its length in bytes and
    // its SHA-256 as 64 lowercase hex digits (empty when absent).
    std::optional<uint64_t> Size;
    std::string Sha256;
};

// Interprets a response body (any bytes). A body that is not a JSON document, or whose members
// have types a manifest never uses, gives the defaults; so does a Size that is not a
// non-negative integer or a Sha256 that is not 64 hex digits. Writes the debug line
// "Get Update Url Config Success" when Code is 0. Never throws.
UpdateManifest ParseUpdateManifest(const std::string& body);

// The same without the debug line; true when the line is due (Code 0 and Data read).
bool InterpretUpdateManifest(const std::string& body, UpdateManifest& manifest);
