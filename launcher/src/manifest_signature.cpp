/*
 * Decodes the key and signature from base64 and verifies the signature over the body's exact
 * bytes.
 */
#include "manifest_signature.h"

#include "zkbase/base64.h"
#include "zk_net.h"

using zk::DecodeBase64;

bool ManifestSignatureValid(const std::string& body, const std::string& signature_text, const std::string& key) {
    std::string raw_key, raw_signature;
    // The verify call takes no length for key or signature, so both sizes must be exact before
    // their pointers are passed.
    if (!DecodeBase64(key, raw_key) || raw_key.size() != 32) return false;
    if (!DecodeBase64(signature_text, raw_signature) || raw_signature.size() != 64) return false;
    return zk_ed25519_verify(reinterpret_cast<const uint8_t*>(raw_key.data()),
                             reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                             reinterpret_cast<const uint8_t*>(raw_signature.data())) == 1;
}
