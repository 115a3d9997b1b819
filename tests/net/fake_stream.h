#pragma once
// An in-memory stream: hands out prepared pieces (one per read), then ends.
#include <deque>
#include <string>

#include "stream.h"

class FakeStream : public zknet::Stream {
public:
    explicit FakeStream(std::deque<std::string> pieces, zknet::IoStatus end = zknet::IoStatus::Eof)
        : pieces_(std::move(pieces)), end_(end) {}
    zknet::IoStatus Read(char* buf, size_t cap, size_t* got) override {
        *got = 0;
        while (!pieces_.empty() && pieces_.front().empty()) pieces_.pop_front();
        if (pieces_.empty()) return end_;
        std::string& p = pieces_.front();
        size_t n = p.size() < cap ? p.size() : cap;
        p.copy(buf, n);
        p.erase(0, n);
        *got = n;
        return zknet::IoStatus::Ok;
    }
    zknet::IoStatus WriteAll(const char* data, size_t size) override {
        written.append(data, size);
        return zknet::IoStatus::Ok;
    }
    void UseDeadline(uint64_t) override {}
    void UseIdleTimeout(uint32_t) override {}
    void CapWaits(uint64_t) override {}
    uint64_t NowMs() const override { return 0; }
    std::string LastError() const override { return "fake error"; }
    bool EofWasClean() const override { return clean_eof; }

    std::string written;
    bool clean_eof = true;

private:
    std::deque<std::string> pieces_;
    zknet::IoStatus end_;
};
