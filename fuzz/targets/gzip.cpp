// gzip decoding of a body: corrupt, truncated and multi-member data; the decoder must end in
// End or Error, never deliver 0 bytes as Ok, and agree with zlib's own one-shot decoding.
#include <zlib.h>

#include <cstdint>
#include <string>

#include "body.h"
#include "buffered_reader.h"
#include "fuzz_stream.h"

namespace {

// Reference: every gzip member in turn, the whole input at once. Sets *ok when the input is
// a complete sequence of valid members.
std::string Reference(const uint8_t* data, size_t size, bool* ok, size_t limit) {
    std::string out;
    *ok = false;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    char buf[4096];
    bool member_open = false;
    for (;;) {
        if (z.avail_in == 0) {
            *ok = !member_open;
            break;
        }
        member_open = true;
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        int r = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (out.size() > limit) break;
        if (r == Z_STREAM_END) {
            member_open = false;
            inflateReset(&z);
        } else if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_in == 0)) {
            break;
        }
    }
    inflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t kLimit = 8u << 20;  // decoded bytes looked at per input
    FuzzStream stream(data, size);
    zknet::BufferedReader in(&stream);
    zknet::BodyFraming f;
    f.kind = zknet::BodyFraming::Close;
    f.gzip = true;
    auto body = zknet::MakeBodyReader(f, &in);
    std::string out;
    char buf[8192];
    const size_t cap = size > 1 ? 1 + (data[1] * 37u) % sizeof buf : sizeof buf;
    zknet::BodyStatus st = zknet::BodyStatus::Ok;
    while (out.size() <= kLimit) {
        size_t got = 0;
        st = body->Read(buf, cap, &got);
        if (st != zknet::BodyStatus::Ok) break;
        FUZZ_CHECK(got >= 1 && got <= cap);
        out.append(buf, got);
    }
    if (out.size() > kLimit) return 0;
    bool ref_ok = false;
    const uint8_t* payload = size > 0 ? data + 1 : data;
    const size_t payload_size = size > 0 ? size - 1 : 0;
    const std::string ref = Reference(payload, payload_size, &ref_ok, kLimit);
    if (ref.size() > kLimit) return 0;
    FUZZ_CHECK((st == zknet::BodyStatus::End) == ref_ok);
    if (ref_ok) FUZZ_CHECK(out == ref);
    return 0;
}
