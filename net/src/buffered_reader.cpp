/*
 * Serves byte reads and line reads from one buffer, so body bytes that arrive along with the
 * head's lines are not lost; pos_ to end_ marks what is still unread.
 */
#include "buffered_reader.h"

#include <cstring>

namespace zknet {

IoStatus BufferedReader::Fill() {
    // Emptied first, so a failed read leaves no stale bytes to serve.
    pos_ = end_ = 0;
    size_t got = 0;
    IoStatus st = stream_->Read(buf_.data(), buf_.size(), &got);
    if (st == IoStatus::Ok) end_ = got;
    return st;
}

IoStatus BufferedReader::Read(char* out, size_t cap, size_t* got) {
    *got = 0;
    if (cap == 0) return IoStatus::Ok;
    if (pos_ == end_) {
        // With nothing buffered, a large request goes straight to the stream and saves a copy.
        if (cap >= buf_.size()) return stream_->Read(out, cap, got);
        IoStatus st = Fill();
        if (st != IoStatus::Ok) return st;
    }
    size_t n = end_ - pos_ < cap ? end_ - pos_ : cap;
    std::memcpy(out, buf_.data() + pos_, n);
    pos_ += n;
    *got = n;
    return IoStatus::Ok;
}

LineStatus BufferedReader::ReadLine(std::string* line, size_t max) {
    line->clear();
    for (;;) {
        if (pos_ == end_) {
            IoStatus st = Fill();
            if (st == IoStatus::Eof) return line->empty() ? LineStatus::Eof : LineStatus::Unterminated;
            if (st == IoStatus::Timeout) return LineStatus::Timeout;
            if (st != IoStatus::Ok) return LineStatus::Error;
        }
        const char* start = buf_.data() + pos_;
        const void* lf = std::memchr(start, '\n', end_ - pos_);
        size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : end_ - pos_;
        // The limit counts the line ending too: with max 4096, at most 4095 characters plus LF
        // fit.
        if (line->size() + take > max) return LineStatus::TooLong;
        line->append(start, take);
        pos_ += take;
        if (lf) {
            line->pop_back();
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return LineStatus::Ok;
        }
    }
}

}  // namespace zknet
