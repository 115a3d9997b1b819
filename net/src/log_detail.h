#pragma once
// Pieces of the logger shared between its files and its tests; not for the rest of the library.
#include <cstdint>
#include <string>

#include "log.h"

namespace zknet::log::detail {

struct Record {
    Level level;
    std::string target;
    std::string message;
    const char* file;  // base name of a source file: static storage, never freed
    int line;
    int64_t unix_ns;  // wall clock, UTC
};

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
const char* LevelName(Level l);
// The part of a path after its last '/' or '\'.
const char* BaseName(const char* path);
// "YYYY-MM-DD HH:MM:SS" of a time in nanoseconds since 1970 (already shifted).
std::string FormatTime(int64_t unix_ns);
// One line of the file, ending with a line feed.
std::string FormatLine(const Record& r, int64_t shift_ns);
// The shift applied to every record time: local minus UTC, never negative.
inline int64_t ClampShift(int64_t local_minus_utc_ns) {
    return local_minus_utc_ns > 0 ? local_minus_utc_ns : 0;
}

// Writes whole batches of lines somewhere (the log file in the product, memory in tests).
class Sink {
public:
    virtual ~Sink() = default;
    virtual void WriteBatch(const std::string& bytes) = 0;
};

// Starts the formatter and file threads; records go to `sink` from then on. Returns false if
// the threads could not start (logging then stays off). The sink lives as long as the process.
bool Start(Sink* sink, int64_t shift_ns);

}  // namespace zknet::log::detail
