#pragma once
// Read buffer between a stream and the head/body parsers.
#include <memory>
#include <string>
#include <vector>

#include "stream.h"

namespace zknet {

enum class LineStatus { Ok, Eof, TooLong, Unterminated, Timeout, Error };

class BufferedReader {
public:
    explicit BufferedReader(Stream* stream) : stream_(stream), buf_(kSize) {}
    // Reads 1..cap bytes; large reads with an empty buffer go straight to the stream.
    IoStatus Read(char* out, size_t cap, size_t* got);
    // One line without its LF (and a CR before it); max counts the bytes with the LF.
    LineStatus ReadLine(std::string* line, size_t max);
    bool Buffered() const { return pos_ < end_; }
    Stream* stream() const { return stream_; }

private:
    static constexpr size_t kSize = 16384;
    IoStatus Fill();
    Stream* stream_;
    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
};

}  // namespace zknet
