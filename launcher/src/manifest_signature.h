#pragma once
// The publisher's signature of the update manifest: Ed25519 over the exact bytes served,
// published beside it as base64 text.
#include <string>

// True when key (base64 of the publisher's 32-byte public key) decodes and signature_text
// (base64 of 64 bytes; white space and line ends are ignored) is its valid signature of body.
bool ManifestSignatureValid(const std::string& body, const std::string& signature_text, const std::string& key);
