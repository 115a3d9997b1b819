// Chunked transfer decoding, two ways:
//  - any bytes: the decoded bytes never exceed what came in, every successful read delivers
//    1..cap bytes, and the body ends or fails with a message within bounded reads;
//  - round trip: a body encoded as valid chunks (input-chosen sizes, extensions, upper-case
//    hex, leading zeros, trailer fields) decodes back to exactly that body.
#include <cstdint>
#include <cstdio>
#include <string>

#include "body.h"
#include "buffered_reader.h"
#include "fuzz_stream.h"

namespace {

struct Decoded {
    zknet::BodyStatus status;
    std::string bytes;
    std::string error;
};

Decoded Decode(FuzzStream* stream, size_t cap, size_t max_reads) {
    zknet::BufferedReader in(stream);
    zknet::BodyFraming f;
    f.kind = zknet::BodyFraming::Chunked;
    auto body = zknet::MakeBodyReader(f, &in);
    char buf[64];
    Decoded d{zknet::BodyStatus::Ok, {}, {}};
    for (size_t i = 0; i <= max_reads; ++i) {
        size_t got = 0;
        d.status = body->Read(buf, cap, &got);
        if (d.status != zknet::BodyStatus::Ok) break;
        FUZZ_CHECK(got >= 1 && got <= cap);
        d.bytes.append(buf, got);
    }
    d.error = body->error();
    if (d.status == zknet::BodyStatus::End) {
        // After the end, the body stays ended.
        size_t got = 1;
        FUZZ_CHECK(body->Read(buf, cap, &got) == zknet::BodyStatus::End && got == 0);
    }
    return d;
}

void AnyBytes(const uint8_t* data, size_t size) {
    FuzzStream stream(data, size);
    if (size > 1 && (data[1] & 1)) stream.end_ = zknet::IoStatus::Error;
    const size_t cap = size > 2 ? 1 + data[2] % 64 : 7;
    const Decoded d = Decode(&stream, cap, size + 2);
    // A read either makes progress or ends the body: the loop cannot run out.
    FUZZ_CHECK(d.status != zknet::BodyStatus::Ok);
    FUZZ_CHECK(d.bytes.size() <= size);
    if (d.status == zknet::BodyStatus::Error) FUZZ_CHECK(!d.error.empty());
}

void RoundTrip(const uint8_t* data, size_t size) {
    // data[0]: piece sizes of the stream; data[1]: encoding choices; the rest is the body.
    if (size < 2) return;
    const uint8_t style = data[1];
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string wire;
    size_t pos = 0, n = 0;
    while (pos < body.size()) {
        size_t len = 1 + (style * 7 + n * 13) % 97;
        if (len > body.size() - pos) len = body.size() - pos;
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, (style & 1) ? "%zX" : "%zx", len);
        if (style & 2) wire += "00";
        wire += size_line;
        if (style & 4) wire += " ;ext=\"v\"";
        wire += (style & 8) ? "\n" : "\r\n";
        wire.append(body, pos, len);
        wire += "\r\n";
        pos += len;
        ++n;
    }
    wire += "0";
    if (style & 16) wire += ";last";
    wire += "\r\n";
    if (style & 32) wire += "Trailer-A: 1\r\nTrailer-B:\r\n";
    wire += "\r\n";
    std::string input(1, static_cast<char>(data[0]));
    input += wire;
    FuzzStream stream(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    const size_t cap = 1 + (style >> 6) * 21;
    const Decoded d = Decode(&stream, cap, input.size() + 2);
    FUZZ_CHECK(d.status == zknet::BodyStatus::End);
    FUZZ_CHECK(d.bytes == body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && (data[0] & 0x80)) {
        RoundTrip(data + 1, size - 1);
    } else {
        AnyBytes(data, size);
    }
    return 0;
}
