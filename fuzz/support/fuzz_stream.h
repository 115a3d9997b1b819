#pragma once
// A stream over fuzz input that hands its bytes out in pieces of input-chosen sizes, so the
// parsers meet lines and chunks split at every possible point.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "stream.h"

class FuzzStream : public zknet::Stream {
public:
    // The first byte of data picks the piece sizes; the rest is the stream's content.
    FuzzStream(const uint8_t* data, size_t size) {
        if (size > 0) {
            step_ = data[0];
            ++data;
            --size;
        }
        data_ = reinterpret_cast<const char*>(data);
        size_ = size;
    }
    zknet::IoStatus Read(char* buf, size_t cap, size_t* got) override {
        *got = 0;
        if (cap == 0) return zknet::IoStatus::Ok;
        if (pos_ == size_) return end_;
        // 0: everything at once; otherwise pieces of 1..255 bytes, varied per read.
        size_t piece = step_ == 0 ? size_ - pos_ : 1 + (step_ * (reads_ + 1)) % 255;
        ++reads_;
        size_t n = piece < cap ? piece : cap;
        if (n > size_ - pos_) n = size_ - pos_;
        std::memcpy(buf, data_ + pos_, n);
        pos_ += n;
        *got = n;
        return zknet::IoStatus::Ok;
    }
    zknet::IoStatus WriteAll(const char*, size_t) override { return zknet::IoStatus::Ok; }
    void UseDeadline(uint64_t) override {}
    void UseIdleTimeout(uint32_t) override {}
    void CapWaits(uint64_t) override {}
    uint64_t NowMs() const override { return 0; }
    std::string LastError() const override { return "end of fuzz input"; }
    bool EofWasClean() const override { return clean_; }

    // How the stream ends once its bytes are used up.
    zknet::IoStatus end_ = zknet::IoStatus::Eof;
    bool clean_ = true;
    size_t consumed() const { return pos_; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    size_t reads_ = 0;
    unsigned step_ = 0;
};

// Aborts with a message: a broken invariant is a finding just like a crash.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            __builtin_printf("invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            __builtin_trap();                                                             \
        }                                                                                 \
    } while (0)
