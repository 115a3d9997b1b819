#include "fetch_manifest.h"

#include <windows.h>

#include "http_get.h"
#include "manifest_signature.h"
#include "manifest_trust.h"
#include "trust_store.h"
#include "zk_net.h"
#include "zkbase/diagnostics.h"

namespace {

int64_t UnixNow() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100-nanosecond ticks from 1601, so they are cut to seconds and moved to the
    // 1970 epoch: 116444736000000000 ticks become 11644473600 seconds, then 0.
    return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

ManifestSigner SignerOf(const std::string& body, const std::string& signature, const ManifestTrustSettings& trust) {
    if (ManifestSignatureValid(body, signature, trust.Key)) return ManifestSigner::Current;
    // An empty backup key means none is configured, so it is not tried.
    if (!trust.BackupKey.empty() && ManifestSignatureValid(body, signature, trust.BackupKey))
        return ManifestSigner::Backup;
    return ManifestSigner::None;
}

}  // namespace

int32_t FetchUpdateManifest(const std::string& url, const ManifestTrustSettings& trust, UpdateManifest& manifest) {
    manifest = UpdateManifest();
    int32_t result = 0;
    const std::string body = HttpGetString(url, result, kMaxManifestBytes);
    if (result != 0) return result;
    if (trust.Key.empty()) {
        manifest = ParseUpdateManifest(body);
        return 0;
    }
    const std::string signature = HttpGetString(url + ".sig", result, kMaxSignatureBytes);
    if (result != 0) return result;
    // A manifest the publisher did not sign, or that is stale or meant for another build, is no
    // manifest at all.
    const ManifestSigner signer = SignerOf(body, signature, trust);
    if (signer == ManifestSigner::None) return ZK_ERR_BODY;
    TrustState state;
    bool complete = false;
    if (!ReadTrustState(trust.Folder, state, &complete)) return ZK_ERR_BODY;
    UpdateManifest signed_manifest;
    const bool announce = InterpretUpdateManifest(body, signed_manifest);
    TrustState next;
    const TrustPolicy policy{trust.Key, trust.BackupKey, trust.Target, trust.MinSequence,
                             trust.RequireExpiresAndTarget};
    if (CheckManifestTrust(signed_manifest, signer, policy, state, UnixNow(), next) != TrustVerdict::Accepted)
        return ZK_ERR_BODY;
    // Remembered once accepted; a record that cannot be written costs this run nothing, the
    // next accepted manifest writes it again.
    // A copy found missing (a wiped folder, say) is written again.
    const bool mend = !complete && !(next == TrustState());
    if ((!(next == state) || mend) && !WriteTrustState(trust.Folder, next))
        zk::DebugLine(L"Trust record not written");
    if (announce) zk::DebugLine(L"Get Update Url Config Success");
    signed_manifest.SignedBody = body;
    signed_manifest.Signature = signature;
    manifest = std::move(signed_manifest);
    return 0;
}
