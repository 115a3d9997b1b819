/*
 * Judges an interpreted manifest by a chain of tests in which the first failure decides the
 * verdict. The caller's next state is written only after all of them pass, so a refusal leaves it
 * untouched.
 */
#include "manifest_trust.h"

TrustVerdict CheckManifestTrust(const UpdateManifest& m, ManifestSigner signer, const TrustPolicy& policy,
                                const TrustState& state, int64_t now, TrustState& next) {
    if (signer == ManifestSigner::None) return TrustVerdict::NotSigned;
    // The retired key is compared with the build's current key, so a record naming some other key
    // does not block this one.
    if (signer == ManifestSigner::Current && !state.RetiredKey.empty() && state.RetiredKey == policy.CurrentKey)
        return TrustVerdict::RetiredKey;
    // Only the backup key retires, and only the current key: a thief of either key cannot lock
    // the other one out.
    if (m.RetireKey && (signer != ManifestSigner::Backup || *m.RetireKey != policy.CurrentKey))
        return TrustVerdict::BadRetirement;
    if (m.Target && *m.Target != policy.Target) return TrustVerdict::WrongTarget;
    // The expiry second itself already counts as expired.
    if (m.Expires && now >= *m.Expires) return TrustVerdict::Expired;
    if (state.Sequence) {
        if (!m.Sequence) return TrustVerdict::MissingSequence;
        // An equal sequence passes, so the same manifest can be accepted at every start: with 7
        // stored, 7 passes and 6 is refused.
        if (*m.Sequence < *state.Sequence) return TrustVerdict::LowerSequence;
    }
    // Signing vouches for the archive only through these two.
    if (m.Code == 0 && (!m.Size || m.Sha256.empty())) return TrustVerdict::NoArchiveCheck;
    next = state;
    // The stored sequence only rises: 7 stored and 9 offered gives 9, while a manifest without one
    // keeps 7.
    if (m.Sequence && (!next.Sequence || *m.Sequence > *next.Sequence)) next.Sequence = m.Sequence;
    if (m.RetireKey) next.RetiredKey = *m.RetireKey;
    return TrustVerdict::Accepted;
}

const char* TrustVerdictText(TrustVerdict verdict) {
    switch (verdict) {
    case TrustVerdict::Accepted: return "accepted";
    case TrustVerdict::NotSigned: return "the signature does not verify with the current or the backup key";
    case TrustVerdict::RetiredKey: return "signed by the current key, which a backup-signed manifest retired";
    case TrustVerdict::BadRetirement: return "RetireKey must name the current key and be signed by the backup key";
    case TrustVerdict::WrongTarget: return "Target is not the one the launcher expects";
    case TrustVerdict::Expired: return "expired";
    case TrustVerdict::LowerSequence: return "Sequence is below the highest one already accepted";
    case TrustVerdict::MissingSequence: return "no Sequence, after one was accepted";
    case TrustVerdict::NoArchiveCheck: return "Code 0 without Size and Sha256";
    }
    // Reached only by a value outside the enumerators, since each has its case above.
    return "refused";
}
