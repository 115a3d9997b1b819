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
    // Freshness and key rotation, meaningful under the publisher's signature (absent in older
    // manifests; read from Data whatever Code is, so that a refusal ages as well):
    // Sequence rises with every publication; Expires is UTC, "YYYY-MM-DDTHH:MM:SSZ" in the
    // manifest, Unix seconds here; Target names product/platform/channel ("zorvik/win/live");
    // RetireKey is the base64 public key that a manifest signed by the backup key retires.
    std::optional<uint64_t> Sequence;
    std::optional<int64_t> Expires;
    std::optional<std::string> Target;
    std::optional<std::string> RetireKey;
    // Not read from the body: the body itself and its signature, kept by FetchUpdateManifest
    // when the publisher's signature vouched for them (an installation keeps them as the record
    // of the build it installed).
    std::string SignedBody;
    std::string Signature;
};

// "YYYY-MM-DDTHH:MM:SSZ" (exactly that form, UTC) as Unix seconds; false for anything else.
bool ParseUtcTime(const std::string& text, int64_t& seconds);

// Interprets a response body (any bytes). A body that is not a JSON document, or whose members
// have types a manifest never uses, gives the defaults; so does a Size or Sequence that is not a
// non-negative integer, a Sha256 that is not 64 hex digits, an Expires not in the form above, a
// Target or RetireKey that is not a string. Writes the debug line
// "Get Update Url Config Success" when Code is 0. Never throws.
UpdateManifest ParseUpdateManifest(const std::string& body);

// The same without the debug line; true when the line is due (Code 0 and Data read).
bool InterpretUpdateManifest(const std::string& body, UpdateManifest& manifest);
