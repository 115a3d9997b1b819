#pragma once
// The manifest request of the start-up: fetch, check when the build holds a key, interpret.
#include <cstdint>
#include <string>

#include "update_manifest.h"

// What the build trusts, and where the launcher remembers what it accepted.
struct ManifestTrustSettings {
    std::string Key;        // the publisher's current public key (base64), "" for none
    std::string BackupKey;  // the backup public key, "" for none
    std::string Target;     // the Data.Target this build expects
    std::wstring Folder;    // installation folder (ends with '\\'), holding the trust record
    uint64_t MinSequence = 0;              // the build's floor (0: none)
    bool RequireExpiresAndTarget = false;  // release builds
};

// Returns the request result and fills manifest (left at its defaults unless the result is 0).
// The manifest body is capped at 1 MiB and the signature at 1 KiB, decoded size included (a
// longer one is ZK_ERR_BODY).
// Key empty: one GET of url, interpreted by ParseUpdateManifest, exactly as without signing;
// no freshness rule applies and nothing is remembered (nothing is under a signature).
// Key set: url + ".sig" is fetched as well; the manifest is believed only when it passes
// CheckManifestTrust (signature by the current or backup key, retirement, target, expiry,
// sequence, Size and Sha256), against the trust record of Folder (both copies, trust_store.h);
// otherwise it ends as a failed request (non-zero result, no debug line). A trust record that
// cannot be read counts the same. Once accepted, a new sequence or a retirement is written to
// the record (flushed) before the result is returned, and so is a copy that was missing.
int32_t FetchUpdateManifest(const std::string& url, const ManifestTrustSettings& trust, UpdateManifest& manifest);
