/*
 * Reads a response head line by line from a BufferedReader into a ResponseHead. The status line is
 * parsed strictly and any deviation fails the read, while later lines that do not look like header
 * fields are skipped. Values are stored as received, with the space after the colon; trimming and
 * the character check wait until Get is called.
 */
#include "response_head.h"

#include "zkbase/text.h"

namespace zknet {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

bool ParseU64(const std::string& text, uint64_t* value) {
    size_t i = 0;
    if (i < text.size() && text[i] == '+') ++i;
    // Refuses both an empty text and a lone "+". *value is written only on success.
    if (i == text.size()) return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        unsigned d = static_cast<unsigned>(c - '0');
        // Overflow test ahead of the multiplication: 18446744073709551615 is accepted,
        // 18446744073709551616 fails at its last digit.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

bool ResponseHead::Get(const std::string& name, std::string* value) const {
    for (const auto& h : headers) {
        // The first header with this name decides: if its value holds a forbidden byte, Get
        // returns false without trying a later one of the same name.
        if (!zk::EqualsAsciiNoCase(h.name, name)) continue;
        size_t b = 0, e = h.value.size();
        while (b < e && IsSpace(h.value[b])) ++b;
        while (e > b && IsSpace(h.value[e - 1])) --e;
        for (size_t i = b; i < e; ++i) {
            auto c = static_cast<unsigned char>(h.value[i]);
            if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
        }
        *value = h.value.substr(b, e - b);
        return true;
    }
    return false;
}

bool ParseStatusLine(const std::string& line, ResponseHead* head, std::string* error) {
    size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos) {
        *error = "Wrong number of tokens in status line";
        return false;
    }
    // The second space is optional: "HTTP/1.1 200" parses with an empty reason. Two spaces after
    // the version make `code` empty, which the length check refuses.
    size_t sp2 = line.find(' ', sp1 + 1);
    std::string version = line.substr(0, sp1);
    std::string code = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    if (version.compare(0, 5, "HTTP/") != 0) {
        *error = "HTTP version did not start with HTTP/";
        return false;
    }
    // Has to come before the format test, which indexes characters 5 to 7.
    if (version.size() != 8) {
        *error = "HTTP version was wrong length";
        return false;
    }
    if (version[5] < '0' || version[5] > '9' || version[6] != '.' || version[7] < '0' || version[7] > '9') {
        *error = "HTTP version did not match format";
        return false;
    }
    if (code.size() != 3) {
        *error = "Status code was wrong length";
        return false;
    }
    for (char c : code) {
        if (c < '0' || c > '9') {
            *error = "unable to parse status as u16 (" + code + ")";
            return false;
        }
    }
    head->version = version;
    // The checks above leave exactly three digits: "206" gives 200 + 0 + 6.
    head->status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    head->reason = sp2 == std::string::npos ? std::string() : line.substr(sp2 + 1);
    return true;
}

HeadResult ReadResponseHead(BufferedReader* in, ResponseHead* head, std::string* error) {
    std::string line;
    // Maps a line status other than Ok to a result and a message. Timeout alone becomes TimedOut;
    // the default branch covers an end of stream in the middle of the head.
    auto fail = [&](LineStatus st, const char* what) {
        switch (st) {
            case LineStatus::TooLong:
                *error = "header field longer than " + std::to_string(kMaxHeadLine) + " bytes";
                break;
            case LineStatus::Timeout:
                *error = std::string("timed out reading ") + what;
                return HeadResult::TimedOut;
            case LineStatus::Error:
                *error = std::string("error reading ") + what + ": " + in->stream()->LastError();
                break;
            default:
                *error = std::string("connection closed before ") + what + " was complete";
                break;
        }
        return HeadResult::Failed;
    };
    LineStatus st = in->ReadLine(&line, kMaxHeadLine);
    // An error with nothing in `line` counts as Empty, like Eof, so the caller can tell it from a
    // head that broke off midway. A timeout here still goes through fail.
    if (st == LineStatus::Eof || (st == LineStatus::Error && line.empty())) {
        *error = "connection closed before the status line";
        if (st == LineStatus::Error) *error += ": " + in->stream()->LastError();
        return HeadResult::Empty;
    }
    if (st != LineStatus::Ok) return fail(st, "the status line");
    if (!ParseStatusLine(line, head, error)) return HeadResult::Failed;
    head->headers.clear();
    // Lines that are not header fields count too: otherwise only the head's time limit would
    // end a stream of them.
    for (size_t lines = 0; lines <= kMaxHeaderFields; ++lines) {
        // The loop allows 101 reads: 100 lines plus the empty line that ends the head. If the
        // 101st is not empty, the head is refused.
        st = in->ReadLine(&line, kMaxHeadLine);
        if (st != LineStatus::Ok) return fail(st, "the response head");
        if (line.empty()) return HeadResult::Ok;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;  // not a header field: skipped
        bool token = true;
        // Also drops folded continuation lines and names with a space before the colon, such as
        // "Server : x", because a space is not a token character.
        for (size_t i = 0; i < colon; ++i) token = token && IsTokenChar(static_cast<unsigned char>(line[i]));
        if (!token) continue;
        head->headers.push_back(Header{line.substr(0, colon), line.substr(colon + 1)});
    }
    *error = "more than " + std::to_string(kMaxHeaderFields) + " header fields in response";
    return HeadResult::Failed;
}

}  // namespace zknet
