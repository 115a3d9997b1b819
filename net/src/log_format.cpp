// Line layout of the log file: "YYYY-MM-DD HH:MM:SS LEVEL target - message[  file:line]\n".
#include <cstdio>
#include <cstring>

#include "log_detail.h"

namespace zknet::log::detail {

const char* LevelName(Level l) {
    switch (l) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        default: return "OFF";
    }
}

const char* BaseName(const char* path) {
    if (!path) return "";
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

std::string FormatTime(int64_t unix_ns) {
    // Floor division so that times before 1970 still land on the right second.
    int64_t secs = unix_ns / 1000000000;
    if (unix_ns % 1000000000 < 0) --secs;
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(rem / 3600),
                  static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
    return buf;
}

std::string FormatLine(const Record& r, int64_t shift_ns) {
    std::string line = FormatTime(r.unix_ns + shift_ns);
    const char* level = LevelName(r.level);
    line.reserve(line.size() + r.target.size() + r.message.size() + 48);
    line += ' ';
    line += level;
    line += ' ';
    line += r.target;
    line += " - ";
    line += r.message;
    if (r.level == Level::Warn || r.level == Level::Error) {
        line += "  ";
        line += r.file ? r.file : "";
        line += ':';
        line += std::to_string(r.line > 0 ? r.line : 0);
    }
    line += '\n';
    return line;
}

}  // namespace zknet::log::detail
