#pragma once
// What a signed manifest must also be before it is believed: signed by a key that is not
// retired, fresh (not expired, a sequence not below the highest one accepted), meant for this
// build (target), naming its archive. Shared with the publisher's tool, which checks a published
// manifest by the same rules. No Windows API here.
#include <cstdint>
#include <optional>
#include <string>

#include "update_manifest.h"

// The largest manifest and signature bodies the launcher takes (decoded size).
constexpr uint64_t kMaxManifestBytes = 1024 * 1024;
constexpr uint64_t kMaxSignatureBytes = 1024;

// Which of the build's two public keys verified the signature.
enum class ManifestSigner { None, Current, Backup };

// What the launcher remembers between runs (its bookkeeping file).
struct TrustState {
    std::optional<uint64_t> Sequence;  // highest sequence accepted
    std::string RetiredKey;            // the current key, once a backup-signed manifest retired it
    bool operator==(const TrustState& o) const { return Sequence == o.Sequence && RetiredKey == o.RetiredKey; }
};

// What the build holds.
struct TrustPolicy {
    std::string CurrentKey;  // base64 public keys
    std::string BackupKey;
    std::string Target;      // expected Data.Target
};

enum class TrustVerdict {
    Accepted,
    NotSigned,        // no key of the build verifies it
    RetiredKey,       // signed by the current key after it was retired
    BadRetirement,    // RetireKey not signed by the backup key, or naming another key than the current
    WrongTarget,
    Expired,
    LowerSequence,
    MissingSequence,  // no sequence after one was accepted
    NoArchiveCheck,   // Code 0 without Size or Sha256
};

// Checks manifest (as interpreted) against the policy and the remembered state at now (Unix
// seconds). On Accepted, next holds the state to remember: the higher sequence, the retired key.
// An absent Target or Expires is accepted (older manifests); so is an absent Sequence until one
// has been accepted.
TrustVerdict CheckManifestTrust(const UpdateManifest& manifest, ManifestSigner signer, const TrustPolicy& policy,
                                const TrustState& state, int64_t now, TrustState& next);

// A short English reason for the verdict (the publisher's tool prints it).
const char* TrustVerdictText(TrustVerdict verdict);
