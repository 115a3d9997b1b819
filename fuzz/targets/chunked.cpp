// Chunked transfer decoding: the decoded bytes never exceed what came in, every successful
// read delivers 1..cap bytes, and the end is reached or an error named within bounded reads.
#include <cstdint>
#include <string>

#include "body.h"
#include "buffered_reader.h"
#include "fuzz_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStream stream(data, size);
    if (size > 1 && (data[1] & 1)) stream.end_ = zknet::IoStatus::Error;
    zknet::BufferedReader in(&stream);
    zknet::BodyFraming f;
    f.kind = zknet::BodyFraming::Chunked;
    auto body = zknet::MakeBodyReader(f, &in);
    // Small reads: the read size comes from the input as well, down to 1 byte.
    const size_t cap = size > 2 ? 1 + data[2] % 64 : 7;
    char buf[64];
    size_t total = 0;
    zknet::BodyStatus st = zknet::BodyStatus::Ok;
    for (size_t i = 0; i <= size + 2; ++i) {
        size_t got = 0;
        st = body->Read(buf, cap, &got);
        if (st != zknet::BodyStatus::Ok) break;
        FUZZ_CHECK(got >= 1 && got <= cap);
        total += got;
    }
    // A read either makes progress or ends the body: the loop cannot run out.
    FUZZ_CHECK(st != zknet::BodyStatus::Ok);
    FUZZ_CHECK(total <= size);
    if (st == zknet::BodyStatus::Error) FUZZ_CHECK(!body->error().empty());
    // After the end, the body stays ended.
    if (st == zknet::BodyStatus::End) {
        size_t got = 1;
        FUZZ_CHECK(body->Read(buf, cap, &got) == zknet::BodyStatus::End && got == 0);
    }
    return 0;
}
