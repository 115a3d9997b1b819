#pragma once
// What a signed manifest must also be before it is believed: signed by a key that is not
// retired, fresh (not expired, a sequence not below the highest one accepted), meant for this
// build (target), naming its archive. Shared with the publisher's tool, which checks a published
// manifest by the same rules. No Windows API here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update_manifest.h"

// The largest manifest and signature bodies the launcher takes (decoded size).
constexpr uint64_t kMaxManifestBytes = 1024 * 1024;
constexpr uint64_t kMaxSignatureBytes = 1024;

// Which of the build's two public keys verified the signature.
enum class ManifestSigner { None, Current, Backup };

// What the launcher remembers between runs (its trust record).
struct TrustState {
    std::optional<uint64_t> Sequence;     // highest sequence accepted
    std::vector<std::string> RetiredKeys;  // sorted, once each: keys a backup-signed manifest retired
    bool operator==(const TrustState& o) const { return Sequence == o.Sequence && RetiredKeys == o.RetiredKeys; }
    bool Retired(const std::string& key) const;
    void Retire(const std::string& key);
};

// Two memories joined: the higher sequence, every retired key.
TrustState MergeTrustStates(const TrustState& a, const TrustState& b);

// What the build holds.
struct TrustPolicy {
    std::string CurrentKey;  // base64 public keys
    std::string BackupKey;
    std::string Target;      // expected Data.Target
    // Below this nothing is believed, even by a launcher that remembers nothing (0: no floor).
    uint64_t MinSequence = 0;
    // Release builds: a manifest must say until when and for whom it holds.
    bool RequireExpiresAndTarget = false;
};

enum class TrustVerdict {
    Accepted,
    NotSigned,        // no key of the build verifies it
    RetiredKey,       // signed by the current key after it was retired
    BadRetirement,    // RetireKey not signed by the backup key, or naming another key than the current
    WrongTarget,
    Expired,
    LowerSequence,
    MissingSequence,  // no sequence after one was accepted, or under the build's minimum
    BelowMinimum,     // a sequence below the build's minimum
    MissingExpires,   // required by the build
    MissingTarget,    // required by the build
    NoArchiveCheck,   // Code 0 without Size or Sha256
};

// Checks manifest (as interpreted) against the policy and the remembered state at now (Unix
// seconds). On Accepted, next holds the state to remember: the higher sequence, the retired key.
// An absent Target or Expires is accepted (older manifests) unless the policy requires them; so
// is an absent Sequence until one has been accepted (and while the build has no minimum).
// A backup-signed manifest that retires the current key (not yet retired) is accepted whatever
// sequence is remembered and puts its own in its place: a sequence pushed to the top by a thief
// of the current key, or by a typo, must not lock the publisher out. The build's minimum holds
// for it as for any other.
TrustVerdict CheckManifestTrust(const UpdateManifest& manifest, ManifestSigner signer, const TrustPolicy& policy,
                                const TrustState& state, int64_t now, TrustState& next);

// A short English reason for the verdict (the publisher's tool prints it).
const char* TrustVerdictText(TrustVerdict verdict);
