/*
 * Checks run in order over the raw bytes and the signature text, and each adds its findings
 * without stopping the next, so one call reports as much as it can. The signature check settles
 * which key signed, and the trust check needs that answer together with the manifest the
 * launcher's reader filled in. A second, strict JSON reading catches what that reader lets
 * through. The caller gets the manifest back even when there are findings.
 */
#include "manifest_check.h"

#include <json/json.h>

#include <cstdio>
#include <memory>

#include "crypto.h"
#include "manifest_trust.h"

namespace publish {
namespace {

// The launcher's reader takes the last of a member given twice and ignores text after the
// document; other readers may take the first or refuse. Empty when the bytes are plain JSON.
std::string StrictReading(const std::string& bytes) {
    // Each setting turns a leniency into a parse error whose text becomes the finding; skipBom is
    // off so that a leading byte-order mark fails too.
    Json::CharReaderBuilder b;
    b["rejectDupKeys"] = true;
    b["failIfExtra"] = true;
    b["allowTrailingCommas"] = false;
    b["skipBom"] = false;
    Json::Value root;
    std::string error;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    try {
        if (reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &error)) return {};
    } catch (const std::exception& e) {
        // JsonCpp throws, rather than returning false, when the nesting exceeds its stack limit;
        // the exception text is then reported like any other parse error.
        error = e.what();
    }
    std::string line;
    for (char c : error) {
        if (c == '\n' || c == '\r') c = ' ';
        if (c != ' ' || (!line.empty() && line.back() != ' ')) line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line.empty() ? "not JSON" : line;
}

}  // namespace

void CheckSignedManifest(const std::string& bytes, const std::string* signature, const FieldLaunchers& field,
                         int64_t now, UpdateManifest& m, std::vector<std::string>& problems) {
    auto problem = [&](const std::string& p) { problems.push_back(p); };
    if (bytes.size() > kMaxManifestBytes)
        problem("update.json: " + std::to_string(bytes.size()) + " bytes, more than the launcher takes (" +
                std::to_string(kMaxManifestBytes) + ")");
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
        // The reason comes from the last key tried, which is the backup key when there is one.
        problem("update.json.sig: " + error);
    }
    m = UpdateManifest();
    const bool read = InterpretUpdateManifest(bytes, m);
    // Tested before the read result, so a manifest with a non-zero Code gets this one finding and
    // not the "reads no update" one as well.
    if (m.Code != 0) {
        problem("update.json: Code is not 0: launchers start the client without an update");
    } else if (!read) {
        problem("update.json: the launcher reads no update from it (not JSON, a byte-order mark, or a member of a "
                "type or form it never takes)");
    } else {
        const std::string strict = StrictReading(bytes);
        if (!strict.empty())
            problem("update.json: " + strict + " (stricter than the launcher, which takes the last of a member given "
                    "twice and ignores text after the document; other readers may not)");
    }
    // The trust rules depend on which key signed, so they run only after a signature has matched.
    // The state is built from what the field may hold: the highest sequence seen and, if given,
    // the retired key.
    if (signer != ManifestSigner::None) {
        TrustState state, next;
        state.Sequence = field.seen_sequence;
        if (!field.retired_key.empty()) state.Retire(field.retired_key);
        const TrustVerdict v =
            CheckManifestTrust(m, signer, {field.key, field.backup_key, field.target}, state, now, next);
        if (v != TrustVerdict::Accepted) problem(std::string("update.json: refused by the launcher: ") + TrustVerdictText(v));
        else std::printf("signature good (%s key)\n", signer == ManifestSigner::Current ? "current" : "backup");
    }
    // What launchers would accept without them, the publisher always writes.
    if (!m.Sequence) problem("update.json: no Data.Sequence (stricter than the launcher: without it launchers could "
                             "be served an older manifest)");
    if (!m.Expires) problem("update.json: no Data.Expires (stricter than the launcher: without it a mirror could serve "
                            "the manifest for ever)");
    if (!m.Target) problem("update.json: no Data.Target (stricter than the launcher)");
}

}  // namespace publish
