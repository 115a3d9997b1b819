/*
 * Judges one manifest the way a launcher in the field would and collects the reasons against it.
 * The signature decides which key signed, the parser fills m, and both feed the trust check.
 * Findings pile up in problems without an early return, so one run reports them together and the
 * caller sees the outcome by whether problems grew.
 */
#include "manifest_check.h"

#include <cstdio>

#include "crypto.h"
#include "manifest_trust.h"

namespace publish {

void CheckSignedManifest(const std::string& bytes, const std::string* signature, const FieldLaunchers& field,
                         int64_t now, UpdateManifest& m, std::vector<std::string>& problems) {
    auto problem = [&](const std::string& p) { problems.push_back(p); };
    if (bytes.size() > kMaxManifestBytes)
        problem("update.json: " + std::to_string(bytes.size()) + " bytes, more than the launcher takes (" +
                std::to_string(kMaxManifestBytes) + ")");
    // Stays None unless a signature verifies; the trust check further down is then skipped, since
    // there is no signer to judge.
    ManifestSigner signer = ManifestSigner::None;
    std::string error;
    if (!signature) {
        problem("update.json.sig: missing (launchers built with a key refuse the manifest)");
    } else if (signature->size() > kMaxSignatureBytes) {
        problem("update.json.sig: more than the launcher takes (" + std::to_string(kMaxSignatureBytes) + " bytes)");
    } else if (VerifySignature(field.key, bytes, *signature, error)) {
        signer = ManifestSigner::Current;
    } else if (!field.backup_key.empty() && VerifySignature(field.backup_key, bytes, *signature, error)) {
        signer = ManifestSigner::Backup;
    } else {
        problem("update.json.sig: " + error);
    }
    m = UpdateManifest();
    const bool read = InterpretUpdateManifest(bytes, m);
    // Code is tested before read, so a manifest that offers nothing yields this one finding and
    // not the parse finding as well.
    if (m.Code != 0) {
        problem("update.json: Code is not 0 (no update offered)");
    } else if (!read) {
        problem("update.json: the launcher reads no update from it (not JSON, a byte-order mark, or a member of a "
                "type it never uses)");
    }
    if (signer != ManifestSigner::None) {
        TrustState state, next;
        // The trust check starts from what players may already hold. next is passed because the
        // call needs it and is dropped afterwards, so nothing is recorded here.
        state.Sequence = field.seen_sequence;
        state.RetiredKey = field.retired_key;
        const TrustVerdict v =
            CheckManifestTrust(m, signer, {field.key, field.backup_key, field.target}, state, now, next);
        if (v != TrustVerdict::Accepted) problem(std::string("update.json: refused by the launcher: ") + TrustVerdictText(v));
        else std::printf("signature good (%s key)\n", signer == ManifestSigner::Current ? "current" : "backup");
    }
    // What launchers would accept without them, the publisher always writes.
    if (!m.Sequence) problem("update.json: no Data.Sequence (launchers could be served an older manifest)");
    if (!m.Expires) problem("update.json: no Data.Expires (a mirror could serve it for ever)");
    if (!m.Target) problem("update.json: no Data.Target");
}

}  // namespace publish
