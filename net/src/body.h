#pragma once
// Response body framing (none, Content-Length, chunked, until close) and gzip decoding,
// all streaming: nothing holds more than its own small buffer.
#include <cstdint>
#include <memory>
#include <string>

#include "buffered_reader.h"
#include "response_head.h"

namespace zknet {

enum class BodyStatus { Ok, End, Error };

class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Ok: 1..cap bytes in buf. End: the body is complete. Error: see error().
    virtual BodyStatus Read(char* buf, size_t cap, size_t* got) = 0;
    const std::string& error() const { return error_; }

protected:
    BodyStatus Fail(std::string message) {
        error_ = std::move(message);
        return BodyStatus::Error;
    }
    std::string error_;
};

// How the body of a response is delimited.
struct BodyFraming {
    enum Kind { None, Length, Chunked, Close } kind = Close;
    uint64_t length = 0;
    bool gzip = false;
    bool keep_alive = false;  // connection reusable once the body is read to its end
};
BodyFraming FramingOf(const ResponseHead& head);

// Reader for head's body over in (which must outlive it).
std::unique_ptr<BodyReader> MakeBodyReader(const BodyFraming& framing, BufferedReader* in);

// Gzip decoding over another body reader (exposed for tests).
std::unique_ptr<BodyReader> MakeGzipReader(std::unique_ptr<BodyReader> inner);

}  // namespace zknet
