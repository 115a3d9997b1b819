#pragma once
// The status line and header fields of a response, read with the client's limits.
#include <string>

#include "buffered_reader.h"
#include "request.h"

namespace zknet {

constexpr size_t kMaxHeaderFields = 100;
constexpr size_t kMaxHeadLine = 102400;

struct ResponseHead {
    std::string version;  // e.g. "HTTP/1.1"
    int status = 0;
    std::string reason;
    HeaderList headers;

    // First header named `name` (ASCII case ignored), its value trimmed; false when missing or
    // when the value holds anything but tab, space and visible ASCII.
    bool Get(const std::string& name, std::string* value) const;
};

enum class HeadResult { Ok, Empty, Failed, TimedOut };

// Reads a head. Empty: the connection ended before any byte (a stale pooled connection).
// Failed: *error describes the failure (connection closed, limit, malformed status line).
// TimedOut: the stream's waiting rule ended it. Every line after the status line counts
// toward the field limit, header field or not.
HeadResult ReadResponseHead(BufferedReader* in, ResponseHead* head, std::string* error);

// Parses a status line into head (exposed for tests).
bool ParseStatusLine(const std::string& line, ResponseHead* head, std::string* error);

// "+"? digits, within 64 bits.
bool ParseU64(const std::string& text, uint64_t* value);

}  // namespace zknet
