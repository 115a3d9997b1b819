/*
 * Turns a response head into a reader that yields exactly the body's bytes. FramingOf decides from
 * status and headers how the body ends, and MakeBodyReader builds the matching reader, wrapped in
 * a gzip decoder when the head asks for one. The readers pull from one shared BufferedReader,
 * which they do not own. Each keeps its own count or state to tell a complete body from one cut
 * short, and leaves a message in error_ when it fails.
 */
#include "body.h"

#include "zkbase/text.h"

namespace zknet {
namespace {

// Expects a status other than Ok; whatever is neither Timeout nor Error is taken as an early end
// of the stream.
std::string WhyStopped(IoStatus st, BufferedReader* in) {
    if (st == IoStatus::Timeout) return "timed out reading response body";
    if (st == IoStatus::Error) return "error reading response body: " + in->stream()->LastError();
    return "response body closed before all bytes were read";
}

class EmptyBody : public BodyReader {
public:
    BodyStatus Read(char*, size_t, size_t* got) override {
        *got = 0;
        return BodyStatus::End;
    }
};

// Only left_ reaching zero means End, so a connection that closes earlier is an error and not a
// short body.
class LengthBody : public BodyReader {
public:
    LengthBody(BufferedReader* in, uint64_t length) : in_(in), left_(length) {}
    BodyStatus Read(char* buf, size_t cap, size_t* got) override {
        *got = 0;
        if (left_ == 0) return BodyStatus::End;
        // Bytes past the declared length must stay in the buffered reader, since they do not
        // belong to this body.
        if (cap > left_) cap = static_cast<size_t>(left_);
        IoStatus st = in_->Read(buf, cap, got);
        if (st != IoStatus::Ok) return Fail(WhyStopped(st, in_));
        left_ -= *got;
        return BodyStatus::Ok;
    }

private:
    BufferedReader* in_;
    uint64_t left_;
};

class CloseBody : public BodyReader {
public:
    explicit CloseBody(BufferedReader* in) : in_(in) {}
    BodyStatus Read(char* buf, size_t cap, size_t* got) override {
        IoStatus st = in_->Read(buf, cap, got);
        if (st == IoStatus::Eof) {
            // Here the end of the connection is the only end mark, so without a clean TLS close a
            // truncated body would pass for a complete one.
            if (!in_->stream()->EofWasClean()) return Fail("connection closed without TLS close_notify");
            return BodyStatus::End;
        }
        if (st != IoStatus::Ok) return Fail(WhyStopped(st, in_));
        return BodyStatus::Ok;
    }

private:
    BufferedReader* in_;
};

// Decodes chunked bodies piece by piece. left_ is what remains of the current chunk; at zero, the
// next Read takes the line break after the data, then the next size line. A Read does not span two
// chunks, so it may return less than cap.
class ChunkedBody : public BodyReader {
public:
    explicit ChunkedBody(BufferedReader* in) : in_(in) {}
    BodyStatus Read(char* buf, size_t cap, size_t* got) override {
        *got = 0;
        if (done_) return BodyStatus::End;
        if (left_ == 0) {
            // No chunk data precedes the first size line, so started_ skips the line break check
            // that one time.
            if (started_ && !ReadLineExpectEmpty()) return BodyStatus::Error;
            started_ = true;
            if (!ReadSize()) return BodyStatus::Error;
            if (left_ == 0) {
                // Last chunk: skip trailer fields up to the empty line, as many as a head may
                // hold (a trailer that never ends would hold the call for ever).
                for (size_t fields = 0;; ++fields) {
                    std::string line;
                    if (!Line(&line)) return BodyStatus::Error;
                    // Tested before the limit, so exactly kMaxHeaderFields trailer fields followed
                    // by the empty line are still accepted.
                    if (line.empty()) break;
                    if (fields == kMaxHeaderFields)
                        return Fail("malformed chunked encoding: more than " + std::to_string(kMaxHeaderFields) +
                                    " trailer fields");
                }
                done_ = true;
                return BodyStatus::End;
            }
        }
        if (cap > left_) cap = static_cast<size_t>(left_);
        IoStatus st = in_->Read(buf, cap, got);
        if (st != IoStatus::Ok) return Fail(WhyStopped(st, in_));
        left_ -= *got;
        return BodyStatus::Ok;
    }

private:
    // Records the message through Fail itself, so callers only pass the failure on. The empty
    // result of a good read is a valid line, not an error.
    bool Line(std::string* line) {
        LineStatus st = in_->ReadLine(line, 4096);
        if (st == LineStatus::Ok) return true;
        if (st == LineStatus::TooLong) Fail("malformed chunked encoding: line too long");
        else if (st == LineStatus::Timeout) Fail("timed out reading response body");
        else if (st == LineStatus::Error) Fail("error reading response body: " + in_->stream()->LastError());
        else Fail("response body closed before all bytes were read");
        return false;
    }
    bool ReadLineExpectEmpty() {
        std::string line;
        if (!Line(&line)) return false;
        if (!line.empty()) {
            Fail("malformed chunked encoding: missing CRLF after chunk data");
            return false;
        }
        return true;
    }
    bool ReadSize() {
        std::string line;
        if (!Line(&line)) return false;
        size_t i = 0;
        uint64_t size = 0;
        int digits = 0;
        for (; i < line.size(); ++i) {
            const int d = zk::HexDigitValue(line[i]);
            if (d < 0) break;
            // Any of the top four bits being set means that multiplying by 16 would overflow.
            // Sixteen digits of F still fit; after 1 and fifteen zeros, a seventeenth digit is
            // refused.
            if (size >> 60) {
                Fail("malformed chunked encoding: chunk size too large");
                return false;
            }
            size = size * 16 + static_cast<unsigned>(d);
            ++digits;
        }
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Extensions after a semicolon are ignored: "1a;x=1" stops at the semicolon with size 26.
        // A line without a leading hex digit is refused, so it cannot pass for the last chunk's 0.
        if (digits == 0 || (i < line.size() && line[i] != ';')) {
            Fail("malformed chunked encoding: bad chunk size line");
            return false;
        }
        left_ = size;
        return true;
    }

    BufferedReader* in_;
    uint64_t left_ = 0;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace

// The order of the tests matters: 204 and 304 have no body whatever their headers say, and
// Transfer-Encoding wins over Content-Length. A length that does not parse falls through to
// reading until close.
BodyFraming FramingOf(const ResponseHead& head) {
    BodyFraming f;
    std::string v;
    std::string conn;
    bool close = head.Get("connection", &conn) && zk::EqualsAsciiNoCase(conn, "close");
    f.keep_alive = head.version != "HTTP/1.0" && !close;
    f.gzip = head.Get("content-encoding", &v) && (v == "gzip" || v == "x-gzip");
    uint64_t length = 0;
    if (head.status == 204 || head.status == 304) {
        f.kind = BodyFraming::None;
    } else if (head.Get("transfer-encoding", &v) && !v.empty()) {
        f.kind = BodyFraming::Chunked;
    } else if (head.Get("content-length", &v) && ParseU64(v, &length)) {
        f.kind = BodyFraming::Length;
        f.length = length;
    } else {
        f.kind = BodyFraming::Close;
        // The body's end is the connection's end, so there is nothing left to reuse.
        f.keep_alive = false;
    }
    return f;
}

std::unique_ptr<BodyReader> MakeBodyReader(const BodyFraming& framing, BufferedReader* in) {
    std::unique_ptr<BodyReader> r;
    switch (framing.kind) {
        // Returns at once, skipping the gzip wrapper: an empty body is not a gzip stream, even if
        // the head names that encoding.
        case BodyFraming::None: return std::make_unique<EmptyBody>();
        case BodyFraming::Length: r = std::make_unique<LengthBody>(in, framing.length); break;
        case BodyFraming::Chunked: r = std::make_unique<ChunkedBody>(in); break;
        case BodyFraming::Close: r = std::make_unique<CloseBody>(in); break;
    }
    if (framing.gzip) r = MakeGzipReader(std::move(r));
    return r;
}

}  // namespace zknet
