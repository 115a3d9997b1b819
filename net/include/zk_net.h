/* zk_net: the launcher's HTTPS client library. Flat C interface, cdecl, exported by name.
 *
 * Text arguments are NUL-terminated UTF-8 (malformed sequences are read as U+FFFD).
 * Every function may be called first and from any thread; each call blocks until done.
 *
 * Result codes: ZK_OK, ZK_ERR_ARGUMENT (nothing sent), ZK_ERR_BODY (status fine, body not read
 * or written in full), ZK_ERR_REQUEST (no usable response), or the HTTP status (>= 400) itself.
 *
 * Requests: HTTP/1.1 GET over TCP or TLS 1.2-1.3 (built-in roots only, no proxy, no cookies).
 * Up to 4 redirects are followed; a fifth fails, and https never redirects down to http.
 * Waiting is bounded: 30 s to connect (all addresses together), 30 s for the response head,
 * 60 s of silence while reading the body. gzip bodies are decoded.
 */
#ifndef ZK_NET_H
#define ZK_NET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZK_NET_BUILDING)
#define ZK_NET_API __declspec(dllexport)
#else
#define ZK_NET_API __declspec(dllimport)
#endif
#define ZK_NET_CALL __cdecl

#define ZK_OK 0
#define ZK_ERR_ARGUMENT 990
#define ZK_ERR_BODY 991
#define ZK_ERR_REQUEST 999

/* One request header. */
typedef struct zk_http_header {
    const char* key;
    const char* value;
} zk_http_header;

/* Download progress: bytes written to the file so far, and the Content-Length (0 when unknown).
 * Called on the downloading thread; keep it short. */
typedef void(ZK_NET_CALL* zk_progress_fn)(void* context, uint64_t downloaded, uint64_t total);

/* GET url. On ZK_OK, *out_body receives a buffer of exactly *out_body_len bytes (not terminated)
 * that the caller gives back with zk_free_buffer; on any other result both stay untouched.
 * A name set twice replaces the earlier one unless it starts with "x-"/"X-". */
ZK_NET_API int32_t ZK_NET_CALL zk_http_get(const char* url, const zk_http_header* headers,
                                          int32_t header_count, uint8_t** out_body,
                                          size_t* out_body_len);

/* Releases a buffer from zk_http_get; null is ignored. */
ZK_NET_API void ZK_NET_CALL zk_free_buffer(uint8_t* buffer);

/* GET url and stream the body into save_file (its folder must exist). The file is created or
 * truncated; on ZK_ERR_BODY it stays with the bytes written so far. progress may be null. */
ZK_NET_API int32_t ZK_NET_CALL zk_http_download(const char* url, const char* save_file,
                                               void* context, zk_progress_fn progress);

/* ---- Signed updates: the checks on the manifest and the archive ------------------------------
 * Pure computations on local data: no request is made and nothing is logged. */

/* Ed25519 check of a detached signature: public_key is the publisher's raw 32-byte key, signature
 * the raw 64 bytes over exactly message_len bytes at message (message may be null when the length
 * is 0). Returns 1 when the signature is valid, 0 otherwise, also for a null key or signature.
 * This is a yes/no answer, not a result code. */
ZK_NET_API int32_t ZK_NET_CALL zk_ed25519_verify(const uint8_t* public_key, const uint8_t* message,
                                                size_t message_len, const uint8_t* signature);

/* SHA-256 of the whole file at path, read as a stream. On ZK_OK, out_digest (32 bytes) receives
 * the digest and *out_size the number of bytes hashed; ZK_ERR_ARGUMENT for a null argument,
 * ZK_ERR_BODY when the file cannot be opened or read in full (the outputs stay untouched). */
ZK_NET_API int32_t ZK_NET_CALL zk_sha256_file(const char* path, uint8_t* out_digest, uint64_t* out_size);

#ifdef __cplusplus
}
#endif

#endif
