/*
 * Decides whether a manifest whose signer is already known may be believed, and works out what to
 * remember if it is. CheckManifestTrust runs its tests in a fixed order and returns the first that
 * fails. It touches no file or clock: policy, remembered state and time come in as arguments, and
 * the new state goes out through next, which is written only on acceptance. The caller has to
 * store it for the next run to be held to it.
 */
#include "manifest_trust.h"

#include <algorithm>

// The binary search needs RetiredKeys sorted; Retire keeps it so, and a key appended to the public
// vector directly could be missed.
bool TrustState::Retired(const std::string& key) const {
    return std::binary_search(RetiredKeys.begin(), RetiredKeys.end(), key);
}

void TrustState::Retire(const std::string& key) {
    // The first place not below key is both where a duplicate would stand and where a new key
    // keeps the order.
    const auto at = std::lower_bound(RetiredKeys.begin(), RetiredKeys.end(), key);
    if (at == RetiredKeys.end() || *at != key) RetiredKeys.insert(at, key);
}

TrustState MergeTrustStates(const TrustState& a, const TrustState& b) {
    TrustState m = a;
    // An absent sequence ranks below any present one, 0 included: absent and 0 join to 0, 5 and 7
    // to 7.
    if (b.Sequence && (!m.Sequence || *b.Sequence > *m.Sequence)) m.Sequence = b.Sequence;
    for (const auto& key : b.RetiredKeys) m.Retire(key);
    return m;
}

TrustVerdict CheckManifestTrust(const UpdateManifest& m, ManifestSigner signer, const TrustPolicy& policy,
                                const TrustState& state, int64_t now, TrustState& next) {
    if (signer == ManifestSigner::None) return TrustVerdict::NotSigned;
    // A retired current key stops only its own signatures; the backup key's still pass here.
    if (signer == ManifestSigner::Current && state.Retired(policy.CurrentKey)) return TrustVerdict::RetiredKey;
    // Only the backup key retires, and only the current key: a thief of either key cannot lock
    // the other one out.
    if (m.RetireKey && (signer != ManifestSigner::Backup || *m.RetireKey != policy.CurrentKey))
        return TrustVerdict::BadRetirement;
    if (policy.RequireExpiresAndTarget && !m.Expires) return TrustVerdict::MissingExpires;
    if (policy.RequireExpiresAndTarget && !m.Target) return TrustVerdict::MissingTarget;
    if (m.Target && *m.Target != policy.Target) return TrustVerdict::WrongTarget;
    // The second named by Expires already counts as expired.
    if (m.Expires && now >= *m.Expires) return TrustVerdict::Expired;
    if (policy.MinSequence) {
        if (!m.Sequence) return TrustVerdict::MissingSequence;
        if (*m.Sequence < policy.MinSequence) return TrustVerdict::BelowMinimum;
    }
    // A first retirement starts the count again; once the key is retired, a replay of it is held
    // to the count like any other manifest.
    const bool retires = m.RetireKey && !state.Retired(*m.RetireKey);
    // An equal sequence passes, so the manifest accepted last can be read again on the next run:
    // with 7 remembered, 7 passes and 6 is refused.
    if (state.Sequence && !retires) {
        if (!m.Sequence) return TrustVerdict::MissingSequence;
        if (*m.Sequence < *state.Sequence) return TrustVerdict::LowerSequence;
    }
    if (state.Sequence && retires && !m.Sequence) return TrustVerdict::MissingSequence;
    // Signing vouches for the archive only through these two.
    if (m.Code == 0 && (!m.Size || m.Sha256.empty())) return TrustVerdict::NoArchiveCheck;
    next = state;
    // The retiring manifest's number replaces the remembered one even when lower: 900 remembered
    // and 12 in the manifest leaves 12.
    if (retires) next.Sequence = m.Sequence;
    else if (m.Sequence && (!next.Sequence || *m.Sequence > *next.Sequence)) next.Sequence = m.Sequence;
    if (m.RetireKey) next.Retire(*m.RetireKey);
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
    case TrustVerdict::BelowMinimum: return "Sequence is below the launcher build's minimum";
    case TrustVerdict::MissingExpires: return "no Expires (release launchers require it)";
    case TrustVerdict::MissingTarget: return "no Target (release launchers require it)";
    case TrustVerdict::NoArchiveCheck: return "Code 0 without Size and Sha256";
    }
    return "refused";
}
