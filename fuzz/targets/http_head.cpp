// Response head reader: status line, header fields and the limits, over a stream that splits
// its bytes at input-chosen points; then the body framing derived from the head.
#include <cstdint>
#include <string>

#include "body.h"
#include "buffered_reader.h"
#include "fuzz_stream.h"
#include "response_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStream stream(data, size);
    zknet::BufferedReader in(&stream);
    zknet::ResponseHead head;
    std::string error;
    const zknet::HeadResult r = zknet::ReadResponseHead(&in, &head, &error);
    if (r != zknet::HeadResult::Ok) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(head.status >= 0 && head.status <= 999);
    FUZZ_CHECK(head.headers.size() <= zknet::kMaxHeaderFields);
    for (const auto& h : head.headers) {
        FUZZ_CHECK(!h.name.empty() && h.name.size() < zknet::kMaxHeadLine);
        std::string v;
        if (head.Get(h.name, &v)) {
            for (unsigned char c : v) FUZZ_CHECK(c == '\t' || (c >= 0x20 && c <= 0x7E));
        }
    }
    const zknet::BodyFraming f = zknet::FramingOf(head);
    if (head.status == 204 || head.status == 304) FUZZ_CHECK(f.kind == zknet::BodyFraming::None);
    if (f.kind == zknet::BodyFraming::Close) FUZZ_CHECK(!f.keep_alive);
    // Whatever follows the head is read as the body it announces.
    auto body = zknet::MakeBodyReader(f, &in);
    char buf[512];
    for (int i = 0; i < 100000; ++i) {
        size_t got = 0;
        zknet::BodyStatus st = body->Read(buf, sizeof buf, &got);
        if (st != zknet::BodyStatus::Ok) break;
        FUZZ_CHECK(got >= 1 && got <= sizeof buf);
    }
    return 0;
}
