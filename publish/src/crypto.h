#pragma once
// Keys, signatures and digests of the publisher's tool (OpenSSL).
#include <cstdint>
#include <string>

namespace publish {

// Makes an Ed25519 key pair: the private key goes to a new file (PKCS#8 PEM, mode 600; an
// existing file is never replaced), encrypted with AES-256 under passphrase when one is given;
// the public key comes back as base64 of its 32 bytes.
bool MakeKeyPair(const std::string& private_key_file, std::string& public_key_b64, std::string& error,
                 const std::string* passphrase = nullptr);

// Where the private key comes from: its file (readable by its owner only, or it is refused),
// and for an encrypted key its passphrase, from a file (owner-only as well; its first line) or
// from the environment variable named. Never from a terminal.
struct KeySource {
    std::string path;
    std::string pass_file;
    std::string pass_env;
};

// The passphrase that src names (its file, owner-only, first line; or its environment
// variable); have is false when src names none.
bool ReadPassphrase(const KeySource& src, std::string& pass, bool& have, std::string& error);

// A new passphrase typed twice at the controlling terminal, not echoed.
bool AskNewPassphrase(std::string& pass, std::string& error);

// Signs bytes with the Ed25519 private key; the signature as base64 of its 64 bytes, and the
// key's public half as base64 of its 32 bytes (to check the signature before anything is
// published).
bool SignWithKeyFile(const KeySource& key, const std::string& bytes, std::string& signature_b64,
                     std::string& public_key_b64, std::string& error);

// True when signature_text (base64, white space ignored) is a valid signature of bytes by the
// public key (base64 of 32 bytes). error tells which part was wrong.
bool VerifySignature(const std::string& public_key_b64, const std::string& bytes, const std::string& signature_text,
                     std::string& error);

// SHA-256 of a whole file as lowercase hex, and its length; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& hex, uint64_t& size);

}  // namespace publish
