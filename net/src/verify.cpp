// zk_ed25519_verify and zk_sha256_file: the checks of signed updates, run where OpenSSL already is.
#include <windows.h>

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "zk_net.h"
#include "zkbase/handles.h"
#include "zkbase/openssl.h"
#include "zkbase/text.h"

namespace zknet {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

// The lengths of key and signature are not passed in, so callers must supply 32 and 64 readable
// bytes.
bool Ed25519Verify(const uint8_t* key, const uint8_t* message, size_t message_len, const uint8_t* signature) {
    if (!key || !signature || (!message && message_len != 0)) return false;
    // An empty message may come as null; OpenSSL then gets a real address with length 0.
    static const uint8_t kEmpty = 0;
    if (!message) message = &kEmpty;
    zk::EvpPkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, kKeyBytes));
    zk::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    // Ed25519 signs the message itself: no separate digest.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // A mismatch gives 0 and other errors may give negative values, so only exactly 1 counts as
    // verified.
    return EVP_DigestVerify(ctx.get(), signature, kSignatureBytes, message, message_len) == 1;
}

// Returns before the final digest step leave both outputs untouched; size is set on success only.
int32_t Sha256File(const char* path_arg, uint8_t* digest, uint64_t* size) {
    if (!path_arg || !digest || !size) return ZK_ERR_ARGUMENT;
    const std::wstring path = zk::WideFromUtf8Lossy(path_arg);
    if (path.empty()) return ZK_ERR_ARGUMENT;
    // Sharing for reading only keeps others from opening the file for writing or deletion while it
    // is hashed, and the open fails if a writer already has it.
    const zk::KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return ZK_ERR_BODY;
    zk::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return ZK_ERR_BODY;
    // On the heap: the caller may be a thread with a small stack.
    constexpr DWORD kChunk = 1 << 16;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kChunk]);
    uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buf.get(), kChunk, &got, nullptr)) return ZK_ERR_BODY;
        // A successful read of zero bytes is the end of the file; a short read before that is
        // fine, as got bytes are hashed.
        if (got == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buf.get(), got) != 1) return ZK_ERR_BODY;
        total += got;
    }
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != 32) return ZK_ERR_BODY;
    *size = total;
    return ZK_OK;
}

}  // namespace
}  // namespace zknet

// Gives 1 for a valid signature and 0 for everything else, bad arguments and exceptions included,
// since no exception may cross the C boundary.
extern "C" int32_t ZK_NET_CALL zk_ed25519_verify(const uint8_t* public_key, const uint8_t* message,
                                                size_t message_len, const uint8_t* signature) {
    try {
        return zknet::Ed25519Verify(public_key, message, message_len, signature) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The state handed out is the OpenSSL digest context itself.
struct zk_sha256_state {};

// Gives null on failure. Otherwise the caller owns the state and must pass it to zk_sha256_end,
// which frees it.
extern "C" zk_sha256_state* ZK_NET_CALL zk_sha256_begin(void) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
    }
    return reinterpret_cast<zk_sha256_state*>(ctx);
}

extern "C" int32_t ZK_NET_CALL zk_sha256_update(zk_sha256_state* state, const void* data, size_t len) {
    // Null data is accepted with length 0 and leaves the hash as it was. A failed update does not
    // free the state.
    if (!state || (!data && len)) return ZK_ERR_ARGUMENT;
    if (len && EVP_DigestUpdate(reinterpret_cast<EVP_MD_CTX*>(state), data, len) != 1) return ZK_ERR_BODY;
    return ZK_OK;
}

extern "C" int32_t ZK_NET_CALL zk_sha256_end(zk_sha256_state* state, uint8_t* out_digest) {
    if (!state) return ZK_ERR_ARGUMENT;
    // Takes ownership, so the context is freed on each return below and the caller must not use
    // the state again.
    zk::EvpMdCtxPtr ctx(reinterpret_cast<EVP_MD_CTX*>(state));
    uint8_t digest[32];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != 32) return ZK_ERR_BODY;
    // A null out_digest drops the result, which lets a caller abandon a hash and still free its
    // state.
    if (out_digest) memcpy(out_digest, digest, sizeof digest);
    return ZK_OK;
}

extern "C" int32_t ZK_NET_CALL zk_sha256_file(const char* path, uint8_t* out_digest, uint64_t* out_size) {
    try {
        return zknet::Sha256File(path, out_digest, out_size);
    } catch (...) {
        return ZK_ERR_BODY;
    }
}
