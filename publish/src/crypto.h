#pragma once
// Keys, signatures and digests of the publisher's tool (OpenSSL).
#include <cstdint>
#include <string>

namespace publish {

// Makes an Ed25519 key pair: the private key goes to a new file (PKCS#8 PEM, mode 600; an
// existing file is never replaced), the public key comes back as base64 of its 32 bytes.
bool MakeKeyPair(const std::string& private_key_file, std::string& public_key_b64, std::string& error);

// Signs bytes with the Ed25519 private key in file; the signature as base64 of its 64 bytes.
bool SignWithKeyFile(const std::string& private_key_file, const std::string& bytes, std::string& signature_b64,
                     std::string& error);

// True when signature_text (base64, white space ignored) is a valid signature of bytes by the
// public key (base64 of 32 bytes). error tells which part was wrong.
bool VerifySignature(const std::string& public_key_b64, const std::string& bytes, const std::string& signature_text,
                     std::string& error);

// SHA-256 of a whole file as lowercase hex, and its length; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& hex, uint64_t& size);

}  // namespace publish
