#pragma once
// Signs test manifests as the publisher does (Ed25519 over the exact bytes, base64), with the
// test key pairs that the test build makes (ZK_TEST_SIGNING/<name>.key).
#include <string>

namespace zktest {
// Base64 signature of body by the key named ("publisher" or "other"); "" when it cannot sign.
std::string SignBase64(const char* key_name, const std::string& body);
// The public key named, as the build setting holds it (base64 of 32 bytes).
std::string PublicKey(const char* key_name);
}  // namespace zktest
