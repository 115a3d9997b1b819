// Content-Range and entity tags as a resumed download reads them: whatever parses is consistent
// and prints back to the same value; a strong tag is quoted visible ASCII without "W/".
#include <cstdint>
#include <string>

#include "fuzz_stream.h"
#include "range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zknet::ContentRange r;
    if (zknet::ParseContentRange(text, &r)) {
        FUZZ_CHECK(r.satisfied || r.length_known);
        if (r.satisfied) FUZZ_CHECK(r.first <= r.last);
        if (r.satisfied && r.length_known) FUZZ_CHECK(r.last < r.length);
        std::string back = "bytes ";
        back += r.satisfied ? std::to_string(r.first) + "-" + std::to_string(r.last) : "*";
        back += "/" + (r.length_known ? std::to_string(r.length) : std::string("*"));
        zknet::ContentRange again;
        FUZZ_CHECK(zknet::ParseContentRange(back, &again));
        FUZZ_CHECK(again.satisfied == r.satisfied && again.first == r.first && again.last == r.last &&
                   again.length == r.length && again.length_known == r.length_known);
    }
    if (zknet::IsStrongEtag(text)) {
        FUZZ_CHECK(text.size() >= 2 && text.front() == '"' && text.back() == '"');
        for (size_t i = 1; i + 1 < text.size(); ++i) FUZZ_CHECK(text[i] > 0x20 && text[i] < 0x7F && text[i] != '"');
    }
    return 0;
}
