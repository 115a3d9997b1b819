#pragma once
// What resuming a download reads from a response: Content-Range and the validators.
// No Windows API: built natively for fuzzing too.
#include <cstdint>
#include <string>

namespace zknet {

struct ContentRange {
    bool satisfied = false;  // "bytes first-last/length"; false for "bytes */length"
    uint64_t first = 0, last = 0;
    uint64_t length = 0;     // complete length
    bool length_known = false;  // false for ".../*"
};

// "bytes first-last/length", "bytes first-last/*" or "bytes */length" (unit in any case);
// false when malformed or inconsistent (first > last, last >= length).
bool ParseContentRange(const std::string& value, ContentRange* out);

// A validator a caller may send as If-Range: tab, space and visible ASCII only (nothing that
// could end the header line).
bool IsValidatorText(const char* value);

// A strong entity tag: a quoted opaque tag without "W/" (weak tags never match If-Range).
bool IsStrongEtag(const std::string& value);

}  // namespace zknet
