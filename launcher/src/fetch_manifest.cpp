#include "fetch_manifest.h"

#include "http_get.h"
#include "manifest_signature.h"
#include "zk_net.h"
#include "zkbase/diagnostics.h"

int32_t FetchUpdateManifest(const std::string& url, const std::string& key, UpdateManifest& manifest) {
    manifest = UpdateManifest();
    int32_t result = 0;
    const std::string body = HttpGetString(url, result);
    if (result != 0) return result;
    if (key.empty()) {
        manifest = ParseUpdateManifest(body);
        return 0;
    }
    const std::string signature = HttpGetString(url + ".sig", result);
    if (result != 0) return result;
    // A manifest the publisher did not sign is no manifest at all.
    if (!ManifestSignatureValid(body, signature, key)) return ZK_ERR_BODY;
    UpdateManifest signed_manifest;
    const bool announce = InterpretUpdateManifest(body, signed_manifest);
    // Signing vouches for the archive only through these two.
    if (signed_manifest.Code == 0 && (!signed_manifest.Size || signed_manifest.Sha256.empty())) return ZK_ERR_BODY;
    if (announce) zk::DebugLine(L"Get Update Url Config Success");
    manifest = std::move(signed_manifest);
    return 0;
}
