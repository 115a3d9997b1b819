/*
 * Hashes an already open file from its current position to its end, in 64 KiB pieces through
 * Windows CNG, and gives the SHA-256 as 64 lowercase hex digits. The handle stays open for the
 * caller with its position moved, and hex is changed only on success.
 */
#include "file_digest.h"

#include <bcrypt.h>

#include <vector>

namespace {

struct Algorithm {
    BCRYPT_ALG_HANDLE h = nullptr;
    ~Algorithm() {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
};

struct Hash {
    BCRYPT_HASH_HANDLE h = nullptr;
    ~Hash() {
        if (h) BCryptDestroyHash(h);
    }
};

}  // namespace

bool Sha256OfOpenFile(HANDLE file, std::string& hex) {
    // Declared before the hash so that it is closed after it.
    Algorithm alg;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
    // Windows 7 wants the hash object's memory from the caller.
    DWORD object_size = 0, got = 0;
    if (!BCRYPT_SUCCESS(BCryptGetProperty(alg.h, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size),
                                          sizeof object_size, &got, 0)))
        return false;
    std::vector<UCHAR> object(object_size);
    Hash hash;  // destroyed before its object's memory
    if (!BCRYPT_SUCCESS(BCryptCreateHash(alg.h, &hash.h, object.data(), object_size, nullptr, 0, 0))) return false;
    std::vector<UCHAR> buf(1 << 16);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buf.data(), static_cast<DWORD>(buf.size()), &read, nullptr)) return false;
        // A successful read of zero bytes marks the end; an empty file gets the digest of no data.
        if (read == 0) break;
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.h, buf.data(), read, 0))) return false;
    }
    UCHAR digest[32];
    if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.h, digest, sizeof digest, 0))) return false;
    static const char kHex[] = "0123456789abcdef";
    hex.clear();
    // High half first: the byte 0xA7 becomes "a7".
    for (UCHAR c : digest) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return true;
}
