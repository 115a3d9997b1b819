// gzip decoding of a body on the fly (zlib), one member after another.
#include <zlib.h>

#include <vector>

#include "body.h"

namespace zknet {
namespace {

class GzipBody : public BodyReader {
public:
    explicit GzipBody(std::unique_ptr<BodyReader> inner) : inner_(std::move(inner)), in_(16384) {
        ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    }
    ~GzipBody() override {
        if (ok_) inflateEnd(&z_);
    }
    BodyStatus Read(char* buf, size_t cap, size_t* got) override {
        *got = 0;
        if (!ok_) return Fail("gzip decoder could not start");
        if (done_) return BodyStatus::End;
        if (cap > 0x40000000) cap = 0x40000000;
        for (;;) {
            if (z_.avail_in == 0 && !inner_end_) {
                size_t n = 0;
                BodyStatus st = inner_->Read(in_.data(), in_.size(), &n);
                if (st == BodyStatus::Error) return Fail(inner_->error());
                if (st == BodyStatus::End) inner_end_ = true;
                z_.next_in = reinterpret_cast<Bytef*>(in_.data());
                z_.avail_in = static_cast<uInt>(n);
            }
            if (z_.avail_in == 0 && inner_end_) {
                if (in_member_) return Fail("corrupt gzip data: stream ends inside a member");
                done_ = true;
                return BodyStatus::End;
            }
            if (z_.avail_in == 0) continue;
            in_member_ = true;
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = static_cast<uInt>(cap);
            const uInt before = z_.avail_in;
            int ret = inflate(&z_, Z_NO_FLUSH);
            *got = cap - z_.avail_out;
            // Input that never yields output (endless empty members or header fields) would hold
            // the call for as long as the server keeps sending: no real body does that.
            idle_in_ = *got > 0 ? 0 : idle_in_ + (before - z_.avail_in);
            if (idle_in_ > kMaxIdleInput) return Fail("corrupt gzip data: no output from 1 MiB of input");
            if (ret == Z_STREAM_END) {
                in_member_ = false;
                inflateReset(&z_);
            } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
                *got = 0;
                return Fail(std::string("corrupt gzip data: ") + (z_.msg ? z_.msg : "inflate failed"));
            }
            if (*got > 0) return BodyStatus::Ok;
        }
    }

private:
    std::unique_ptr<BodyReader> inner_;
    std::vector<char> in_;
    z_stream z_{};
    bool ok_ = false;
    bool inner_end_ = false;
    bool in_member_ = false;
    bool done_ = false;
    size_t idle_in_ = 0;
    static constexpr size_t kMaxIdleInput = 1 << 20;
};

}  // namespace

std::unique_ptr<BodyReader> MakeGzipReader(std::unique_ptr<BodyReader> inner) {
    return std::make_unique<GzipBody>(std::move(inner));
}

}  // namespace zknet
