/*
 * Loads named key files from the folder in ZK_TEST_SIGNING and uses OpenSSL to sign a body with
 * them. The private key is read as PEM on every call, so no state is kept between calls. The
 * unique_ptr deleters free the OpenSSL objects on each return path.
 */
#include "test_signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "test_env.h"

namespace zktest {
namespace {

std::string KeyFile(const char* name, const char* ext) {
    const std::string n = std::string(name) + ext;
    return ReadFileBytes(WinePath(Env("ZK_TEST_SIGNING")) + L"\\" + std::wstring(n.begin(), n.end()));
}

}  // namespace

std::string SignBase64(const char* key_name, const std::string& body) {
    const std::string pem = KeyFile(key_name, ".key");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) return {};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                           EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    size_t len = sizeof sig;
    // The digest is null because Ed25519 does its own hashing and takes the message in one call.
    // On entry len is the room in sig, afterwards the length written.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(body.data()), body.size()) != 1)
        return {};
    // 64 bytes become 88 characters and a closing NUL, which fits.
    unsigned char b64[128] = {};
    const int n = EVP_EncodeBlock(b64, sig, static_cast<int>(len));
    return std::string(reinterpret_cast<char*>(b64), n > 0 ? static_cast<size_t>(n) : 0);
}

std::string PublicKey(const char* key_name) {
    std::string k = KeyFile(key_name, ".pub");
    while (!k.empty() && (k.back() == '\n' || k.back() == '\r')) k.pop_back();
    return k;
}

}  // namespace zktest
