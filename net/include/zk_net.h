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
 * Waiting is bounded: 30 s to connect (all addresses together), 30 s for the TLS handshake and
 * again for the response head, 60 s of silence while reading the body. zk_http_get (and
 * zk_http_get_ex, which can also cap the body) has a limit on the whole call as well: 60 s
 * from the first connect to the last body byte, redirects included (a start-up check must not
 * hold the player for ever; a body that never stops for long but never ends is cut there). Running into a limit is ZK_ERR_REQUEST before the response
 * head and ZK_ERR_BODY after it. gzip bodies are decoded.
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
 * truncated; on ZK_ERR_BODY it stays with the bytes written so far. progress may be null.
 * With a known Content-Length, progress gets (0, total) first and then one call per write;
 * without one, a single call (0, 0). */
ZK_NET_API int32_t ZK_NET_CALL zk_http_download(const char* url, const char* save_file,
                                               void* context, zk_progress_fn progress);

typedef struct zk_byte_range {
    uint64_t first; /* first byte */
    uint64_t last;  /* last byte, inclusive */
} zk_byte_range;

/* ---- Checked and resumable downloads: zk_http_download_ex ----
 *
 * Like zk_http_download (same redirects, TLS, https-to-http refusal, waiting limits, an Info log
 * line "http download call url:..., save_file:..., offset:N" with secrets masked), plus:
 *
 * - The body is written into save_file from byte `offset` on: the file's first `offset` bytes
 *   are kept, anything after them is cut. With offset > 0 the file must exist and hold at least
 *   that many bytes, or the call fails with ZK_ERR_ARGUMENT before anything is sent.
 * - With ZK_DL_RANGE the request carries "Range: bytes=<offset>-", and "If-Range: <if_range>"
 *   when if_range is not empty (a validator from an earlier result). Every request carries
 *   "Accept-Encoding: identity", so the file's bytes are the resource's bytes and offsets hold.
 * - Answers (status in result->status):
 *   206 to a Range request: checked before the file is touched. Its Content-Range must be
 *       "bytes <offset>-<last>/<length or *>" and any Content-Length must equal the range's size;
 *       otherwise, and for a 206 to a request without Range, the result is ZK_ERR_REQUEST with
 *       ZK_DLR_BAD_RANGE and the file is untouched: restart from 0. The body is written after
 *       the kept bytes; bytes beyond the range are never written (ZK_ERR_BODY).
 *   200 (or any other status below 400) to a Range request: the server sent the whole resource
 *       (the If-Range validator no longer matched, or it ignores ranges). It is written from
 *       byte 0 into the truncated file and ZK_DLR_RESTARTED is set: no second request needed.
 *   Below 400 without Range: written from `offset` as asked.
 *   400 and above (416 included): returned as the status; the file is untouched. The
 *       complete length in a 416's Content-Range gives result->total.
 * - A body the server encodes anyway (gzip) is decoded as usual, but reports no total and no
 *   validator: its bytes are not the resource's, so it cannot be resumed.
 * - max_size (0: none) caps the file: a response whose declared size (Content-Length or the
 *   complete length) would take the file past it fails at once (file untouched), and a body
 *   that passes it is stopped as soon as it does, the file holding exactly max_size bytes;
 *   both ZK_ERR_BODY with ZK_DLR_TOO_LARGE.
 * - progress (may be null) gets (bytes in the file, the kept ones included; total size of the
 *   resource or 0) once before the first body byte and after every write: a resumed download's
 *   first call is (offset, total). Returning non-zero stops the download: ZK_ERR_BODY with
 *   ZK_DLR_STOPPED, the file keeping what was written.
 * - Results: ZK_OK when this response's body was written in full; ZK_DLR_COMPLETE then tells
 *   whether the file now holds the whole resource (a 206 may cover less than the rest).
 *   ZK_ERR_ARGUMENT, nothing sent and no log line: url, save_file or options null, a
 *   struct_size smaller than its structure, an offset past the end of save_file (or into a
 *   missing one), an if_range holding anything but tab, space and visible ASCII.
 *   ZK_ERR_REQUEST, ZK_ERR_BODY and error statuses otherwise as for zk_http_download; on
 *   ZK_ERR_BODY the file keeps the bytes written so far (result->written of them after the
 *   kept ones, or from 0 with ZK_DLR_RESTARTED).
 * result may be null; when given, its struct_size must be set, and it is filled on every return
 * except the ZK_ERR_ARGUMENT of a too small struct_size. It is filled as the call goes: by the
 * first progress call, status, flags (validator kind, ZK_DLR_RESTARTED), total, the range and
 * the validator are in place, and written grows with the file. A caller can so record what it
 * resumes from, or stop (a 206 of another validator), before the first body byte is written.
 */

/* ---- Several connections: ZK_DL_SEGMENTS (the structs' second version) ----
 *
 * With ZK_DL_SEGMENTS, zk_http_download_ex fetches the resource as ranged segments over up to
 * max_connections connections at once (at most 8 per host), from url and its mirrors, each
 * written at its own offset; every request carries "Range: bytes=a-b" (the first one
 * "bytes=<offset>-" or the first missing span), "If-Range" with the source's validator once it is
 * known (if_range for url from the start) and "Accept-Encoding: identity".
 * - The first answer decides, as for ZK_DL_RANGE: a 206 names the length (the file is then set to
 *   exactly that size) and the validator; a 200 whose validator is if_range's, or any 200 when no
 *   if_range was given, is the whole resource from one connection written from byte 0
 *   (ZK_DLR_RESTARTED), today's single download; a 200 with another validator means the resource
 *   changed: the call starts over once from byte 0 (ZK_DLR_RESTARTED), without If-Range.
 * - More connections are added only for a resource with a validator and more than 4 MiB left
 *   (above 16 MiB 4 at once, above 64 MiB all), doubling while the throughput grows by a tenth, and one fewer is used after an
 *   error, a connection below the floor or a 429/503 (after which none is added). A connection
 *   that fails gives its bytes back to the others; the call fails only when none is left and no
 *   source is left to ask (ZK_ERR_BODY when it wrote something, else the last status or
 *   ZK_ERR_REQUEST).
 * - mirrors: other URLs of the same resource. One that fails to answer, answers an error or
 *   falls below the floor is left for the next; when url itself gives no answer the first one
 *   that does is used. Connections are spread over the sources that work. A mirror's answers
 *   must name the same length (else it is left alone); its bytes are checked by the caller (the
 *   archive's size and SHA-256), as every byte is.
 * - todo/todo_count with total (a resumed call): the spans still missing, as an earlier result's
 *   todo gave them; the file must exist and holds every other byte already. Without todo, what
 *   is missing is everything from offset on (the first offset bytes are kept).
 * - result->todo: the spans not in the file yet, at most ZK_TODO_MAX (neighbours are joined, so
 *   a span may name bytes already written, never leaves out a missing one); filled as the call
 *   goes, so that by every progress call a caller can record it. progress gets (bytes of the
 *   resource in the file, total), on the calling thread, at most every 50 ms.
 * - The floor (every download, segmented or not): a connection whose body arrives at less than
 *   min_speed bytes/s on average over speed_window_ms (defaults 1024 and 30000) is dropped like
 *   a broken one, ZK_DLR_TOO_SLOW; zk_http_download uses the defaults.
 * - stop_event: once the caller sets it (from any thread), the call ends at once wherever it is,
 *   also while a connection is still being made or secured or waits for its response head (which
 *   the progress function cannot stop, as it is not called then): ZK_DLR_STOPPED, the result
 *   code the failure where it stopped (ZK_ERR_REQUEST before a head, ZK_ERR_BODY after), the
 *   file keeping what was written.
 * Older callers' shorter structs (without these members) are read and filled as before.
 */

/* zk_download_options.flags */
#define ZK_DL_RANGE 0x1u    /* send Range from offset (and If-Range when if_range is not empty) */
#define ZK_DL_SEGMENTS 0x2u /* ranged segments over several connections and mirrors (above) */

#define ZK_TODO_MAX 16
#define ZK_MAX_CONNECTIONS 8

/* Progress of zk_http_download_ex; return 0 to go on, anything else to stop. */
typedef int32_t(ZK_NET_CALL* zk_progress_ex_fn)(void* context, uint64_t in_file, uint64_t total);

typedef struct zk_download_options {
    uint32_t struct_size;        /* sizeof(zk_download_options) */
    uint32_t flags;              /* ZK_DL_RANGE or 0 */
    uint64_t offset;             /* bytes of save_file kept before the body */
    const char* if_range;        /* validator for If-Range (sent only with ZK_DL_RANGE), or null */
    uint64_t max_size;           /* the file never grows past this; 0: no limit */
    void* context;               /* passed to progress */
    zk_progress_ex_fn progress;  /* or null */
    /* second version */
    uint32_t max_connections;    /* ZK_DL_SEGMENTS: at once, 1..8; 0: 8 */
    uint32_t min_speed;          /* the floor in bytes/s; 0: 1024 */
    uint32_t speed_window_ms;    /* averaged over this long; 0: 30000 */
    uint32_t mirror_count;
    const char* const* mirrors;  /* ZK_DL_SEGMENTS: other URLs of the resource, or null */
    const zk_byte_range* todo;   /* ZK_DL_SEGMENTS: spans still missing (a resumed call), or null */
    uint32_t todo_count;
    uint64_t total;              /* with todo: the resource's complete length */
    /* third version */
    void* stop_event;            /* a manual-reset event (HANDLE) of the caller's, or null (below) */
} zk_download_options;

/* zk_download_result.flags */
#define ZK_DLR_ETAG 0x01u          /* validator is the response's strong ETag, quotes included */
#define ZK_DLR_LAST_MODIFIED 0x02u /* validator is its Last-Modified (no strong ETag came) */
#define ZK_DLR_RESTARTED 0x04u     /* a Range request got the whole resource: written from 0 */
#define ZK_DLR_BAD_RANGE 0x08u     /* a 206 that does not continue at offset: nothing written */
#define ZK_DLR_TOO_LARGE 0x10u     /* the file would pass max_size */
#define ZK_DLR_STOPPED 0x20u       /* progress asked to stop */
#define ZK_DLR_COMPLETE 0x40u      /* ZK_OK and the file holds the whole resource, nothing else */
#define ZK_DLR_TOO_SLOW 0x100u     /* a connection fell below the floor and was dropped */

#define ZK_VALIDATOR_MAX 256

typedef struct zk_download_result {
    uint32_t struct_size;        /* set by the caller: sizeof(zk_download_result) */
    uint32_t flags;              /* ZK_DLR_* */
    int32_t status;              /* final HTTP status; 0 when no response came */
    uint64_t written;            /* body bytes this call wrote to the file */
    uint64_t total;              /* size of the whole resource: a 206's or 416's complete
                                    length, else Content-Length; 0 when unknown */
    uint64_t range_start;        /* a 206's Content-Range: first byte, */
    uint64_t range_end;          /* last byte (inclusive), */
    uint64_t range_length;       /* complete length (0 for "*"); all 0 for other answers */
    /* Validator of a 200 or 206 for a later If-Range: the strong ETag (weak ones never match
     * and count as absent), else Last-Modified; "" when neither came (or it would not fit). */
    char validator[ZK_VALIDATOR_MAX];
    /* second version */
    uint32_t connections;        /* connections at work at once, at most */
    uint32_t dropped;            /* connections given up (errors, the floor, 429/503) */
    uint32_t source;             /* whose answer came first: 0 url, n mirrors[n - 1] */
    uint32_t todo_count;         /* ZK_DL_SEGMENTS: spans of the resource not in the file yet */
    zk_byte_range todo[ZK_TODO_MAX];
} zk_download_result;

/* GET url into save_file with the options above. options is required. */
ZK_NET_API int32_t ZK_NET_CALL zk_http_download_ex(const char* url, const char* save_file,
                                                  const zk_download_options* options,
                                                  zk_download_result* result);

/* ---- Parts of one resource: zk_http_download_ranges ----
 *
 * Fetches byte ranges of one resource into the same places of save_file: what a caller needs
 * to read single items of a large archive without downloading the rest. Redirects, TLS, the
 * https-to-http refusal, the waiting limits (per request) and the Info log line (one per call,
 * "http ranges call url:..., save_file:..., ranges:N, bytes:M", secrets masked) are those of
 * zk_http_download_ex.
 *
 * - save_file must exist. It is never truncated: each range's bytes are written at the range's
 *   own offset, whatever else the file holds (the file grows when a range ends past its end).
 * - ranges: count (>= 1) entries {first, last}, inclusive, ascending, not overlapping, each
 *   last < options->total. One request per range, in order, each on the connection the previous
 *   answer left open when the server keeps it (keep-alive); a connection the server closed is
 *   replaced by a new one (TLS session resumed where possible). Every request carries
 *   "Range: bytes=<first>-<last>", "If-Range: <if_range>" and "Accept-Encoding: identity".
 * - Each answer must be a 206 whose Content-Range is exactly "bytes <first>-<last>/<total>"
 *   (options->total) and whose Content-Length, when given, is the range's size; anything else
 *   below 400 ends the call before a byte of that range is written:
 *     206 of another range or length: ZK_ERR_REQUEST with ZK_DLR_BAD_RANGE;
 *     200 or another status below 400: ZK_ERR_REQUEST with ZK_DLR_NOT_PARTIAL (the resource
 *     changed, so If-Range no longer matched, or the server ignores ranges);
 *     400 and above: that status.
 *   A body encoded anyway (gzip) is not the resource's bytes: ZK_DLR_BAD_RANGE.
 * - progress (may be null) gets (bytes this call wrote, the sum of all ranges' sizes) once before
 *   the first request and after every write; range_done (may be null) gets (context, index) once
 *   range `index` is written in full. Either returning non-zero stops: ZK_ERR_BODY with
 *   ZK_DLR_STOPPED.
 * - Results: ZK_OK when every range was written in full. result->ranges_done: the number of
 *   leading ranges written in full (on every return); result->partial: bytes of range
 *   [ranges_done] written from its first byte when the call ended inside it (a body that stopped
 *   early, ZK_ERR_BODY), so a caller can go on from first + partial; result->written: all bytes
 *   written; result->connections: connections opened (1 when every request found the previous
 *   one open); result->status: the last answer's status (0 when none came).
 *   ZK_ERR_ARGUMENT, nothing sent and no log line: a null url, save_file, ranges or options, a
 *   struct_size smaller than its structure, count 0, ranges not ascending or overlapping or not
 *   below total, total 0, an if_range that is empty or holds anything but tab, space and visible
 *   ASCII, a save_file that does not exist.
 */

/* zk_download_result.flags / zk_ranges_result.flags (besides the ones above) */
#define ZK_DLR_NOT_PARTIAL 0x80u   /* a Range request was answered with the whole resource */
/* ZK_DLR_TOO_SLOW as above */

/* After range `index` is written in full; return 0 to go on, anything else to stop. */
typedef int32_t(ZK_NET_CALL* zk_range_done_fn)(void* context, uint32_t index);

typedef struct zk_ranges_options {
    uint32_t struct_size;        /* sizeof(zk_ranges_options) */
    uint32_t flags;              /* 0 */
    const char* if_range;        /* the resource's validator (strong ETag or Last-Modified) */
    uint64_t total;              /* the resource's complete length every 206 must name */
    void* context;               /* passed to progress and range_done */
    zk_progress_ex_fn progress;  /* or null */
    zk_range_done_fn range_done; /* or null */
    /* second version: more than one connection (ranges then finish in any order; range_done
     * still comes in index order, and status is the first answer's), the floor and mirrors,
     * as for ZK_DL_SEGMENTS; a 206 that is not exactly the range asked for, or a 200, from a
     * mirror only leaves that mirror alone */
    uint32_t max_connections;    /* 0 or 1: one connection, as above */
    uint32_t min_speed;          /* 0: 1024 */
    uint32_t speed_window_ms;    /* 0: 30000 */
    uint32_t mirror_count;
    const char* const* mirrors;  /* or null */
    /* third version */
    void* stop_event;            /* as zk_download_options' stop_event: once set, the call ends at
                                  * once, also while connecting or waiting for a head */
} zk_ranges_options;

typedef struct zk_ranges_result {
    uint32_t struct_size;  /* set by the caller: sizeof(zk_ranges_result) */
    uint32_t flags;        /* ZK_DLR_BAD_RANGE, ZK_DLR_NOT_PARTIAL, ZK_DLR_STOPPED */
    int32_t status;        /* last answer's HTTP status; 0 when none came */
    uint32_t ranges_done;  /* leading ranges written in full */
    uint64_t partial;      /* bytes of range [ranges_done] written when the call ended inside it */
    uint64_t written;      /* all body bytes this call wrote */
    uint32_t connections;  /* connections opened */
    uint32_t requests;     /* requests sent (redirects included) */
    /* second version */
    uint32_t most_connections;  /* connections at work at once, at most */
    uint32_t dropped;           /* connections given up (errors, the floor, 429/503) */
    /* More than one connection: the bytes of the ranges not in the file yet, as for
     * zk_download_result's todo (neighbours joined, so a span may name bytes already written or
     * between the ranges, never leaves out a missing one); filled as the call goes. With one
     * connection ranges_done and partial say the same. */
    uint32_t todo_count;
    zk_byte_range todo[ZK_TODO_MAX];
} zk_ranges_result;

ZK_NET_API int32_t ZK_NET_CALL zk_http_download_ranges(const char* url, const char* save_file,
                                                      const zk_byte_range* ranges, uint32_t count,
                                                      const zk_ranges_options* options,
                                                      zk_ranges_result* result);

/* ---- Bounded requests: zk_http_get_ex ----
 *
 * zk_http_get with a cap on the body it collects. Everything else (redirects, TLS, the waiting
 * limits, the whole-call limit, the log lines, the buffer handed out) is that of zk_http_get.
 *
 * - max_body (0: none) caps the body as the caller receives it, that is after gzip decoding:
 *   a response whose declared Content-Length passes it fails before its body is read, and a
 *   body (or a gzip expansion) that passes it is stopped as soon as it does: no read asks for
 *   more than one byte past the cap. Both are ZK_ERR_BODY with ZK_GETR_TOO_LARGE; no buffer is
 *   handed out.
 * - result (may be null; when given, its struct_size must be set) receives the final status
 *   (0 when no response came) and the flags, on every return except the ZK_ERR_ARGUMENT of a
 *   too small struct_size.
 * - ZK_ERR_ARGUMENT as for zk_http_get, and for a null options or out pointer or an options
 *   struct_size smaller than its structure.
 */

typedef struct zk_get_options {
    uint32_t struct_size;           /* sizeof(zk_get_options) */
    uint32_t flags;                 /* 0 */
    const zk_http_header* headers;  /* or null */
    int32_t header_count;
    uint64_t max_body;              /* decoded body bytes at most; 0: no limit */
} zk_get_options;

/* zk_get_result.flags */
#define ZK_GETR_TOO_LARGE 0x01u /* the body would pass max_body */

typedef struct zk_get_result {
    uint32_t struct_size; /* set by the caller: sizeof(zk_get_result) */
    uint32_t flags;       /* ZK_GETR_* */
    int32_t status;       /* final HTTP status; 0 when no response came */
} zk_get_result;

/* GET url with the options above; out_body and out_body_len as for zk_http_get. */
ZK_NET_API int32_t ZK_NET_CALL zk_http_get_ex(const char* url, const zk_get_options* options,
                                             uint8_t** out_body, size_t* out_body_len,
                                             zk_get_result* result);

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

/* SHA-256 of bytes given in pieces (a file hashed while it is written). zk_sha256_begin returns a
 * state, or null when out of memory; zk_sha256_update adds len bytes (data may be null when len is
 * 0) and returns ZK_OK, or ZK_ERR_ARGUMENT for a null state; zk_sha256_end writes the 32-byte digest
 * (when out_digest is not null) and frees the state in every case, returning ZK_OK or
 * ZK_ERR_ARGUMENT. Any thread; one state belongs to one caller at a time. */
typedef struct zk_sha256_state zk_sha256_state;
ZK_NET_API zk_sha256_state* ZK_NET_CALL zk_sha256_begin(void);
ZK_NET_API int32_t ZK_NET_CALL zk_sha256_update(zk_sha256_state* state, const void* data, size_t len);
ZK_NET_API int32_t ZK_NET_CALL zk_sha256_end(zk_sha256_state* state, uint8_t* out_digest);

#ifdef __cplusplus
}
#endif

#endif
