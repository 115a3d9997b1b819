#pragma once
// Several connections fetching pieces of one resource, from its URL and its mirrors, into their
// places of one file. The first request (the probe) takes the whole first span and tells the
// resource's length and validator; once it is known to serve ranges of a large enough resource,
// more connections take pieces (8 MiB at most, each asked for with Range and If-Range on a
// kept-alive connection), doubling while the throughput grows, up to the maximum. A connection
// that fails, drops below the speed floor or is answered 429/503 gives its piece back and leaves
// (one fewer; after 429/503 no more are added). All callbacks run on the calling thread.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "segment_plan.h"

namespace zknet {

struct FetchSpec {
    std::vector<std::string> urls;  // the resource's URL, then its mirrors
    HANDLE file = nullptr;          // opened for writing; written at the spans' offsets
    std::vector<Span> todo;         // what to fetch; with total 0 one span from its first byte on
    uint64_t total = 0;             // the resource's length, 0 until the first answer names it
    std::string validator;          // If-Range for urls[0] ("" for none)
    bool strict = false;            // every answer exactly the piece asked for (else the call ends)
    uint32_t max_connections = 1;
    uint64_t max_size = 0;          // 0: none
    uint32_t min_speed = 0;         // the floor (0: default)
    uint32_t speed_window_ms = 0;
    HANDLE stop_event = nullptr;    // the caller's: once set, the call stops (Stopped) at once
};

// What the call has seen so far; read by the callbacks on the calling thread.
struct FetchState {
    int32_t status = 0;             // the first answer's status (0: none yet)
    uint32_t flags = 0;             // ZK_DLR_*
    uint64_t total = 0;
    std::string validator;          // of the first answer's source
    uint32_t validator_kind = 0;    // ZK_DLR_ETAG or ZK_DLR_LAST_MODIFIED
    uint64_t range_first = 0, range_last = 0, range_length = 0;  // the first 206's Content-Range
    uint32_t source = 0;            // index into urls of the first answer
    uint64_t written = 0;           // body bytes written by this call
    uint64_t in_file = 0;           // bytes of the resource now in the file
    bool whole = false;             // the first answer was the whole resource (a 200): from byte 0
    uint32_t most_connections = 0;  // connections at work at once, at most
    uint32_t connections = 0;       // connections opened
    uint32_t requests = 0;          // requests sent
    uint32_t dropped = 0;           // connections given up (errors, floor, 429/503)
    std::vector<Span> missing;      // what is not in the file yet (at most ZK_TODO_MAX spans)
};

enum class FetchEnd {
    Done,      // every byte in place (rc ZK_OK)
    Failed,    // rc says why
    Stopped,   // a callback asked to stop
    Changed,   // the resource changed under the call (a 200 to If-Range): start over
};

struct FetchCallbacks {
    // After the first answer is accepted (before its first byte is written) and then as bytes
    // arrive; false stops the call.
    std::function<bool(const FetchState&)> progress;
    // Spans carry tags; called in tag order once every span of that tag is in the file (a tag
    // is the index of a caller's range). False stops the call.
    std::function<bool(uint32_t tag)> tag_done;
};

// Runs the whole fetch; *rc is the call's result code on Failed.
FetchEnd RunFetch(const FetchSpec& spec, const FetchCallbacks& cb, FetchState* state, int32_t* rc);

// Largest span list a result carries.
constexpr size_t kMaxTodo = 16;

}  // namespace zknet
