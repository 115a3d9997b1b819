// URL parser: any bytes (made valid UTF-8 first, as the library does), alone and against a
// base. A parsed URL must serialize to text that parses back to the same URL.
#include <cstdint>
#include <string>

#include "fuzz_stream.h"
#include "url.h"
#include "zkbase/text.h"

namespace {

// Stand-in for the platform's IDNA step: a deterministic ASCII name, or a refusal.
bool FakeIdna(const std::string& utf8, std::string* ascii) {
    if (utf8.size() > 200) return false;
    static const char kHex[] = "0123456789abcdef";
    *ascii = "xn--";
    for (unsigned char c : utf8) {
        if (c == '.') {
            *ascii += '.';
            continue;
        }
        *ascii += kHex[c >> 4];
        *ascii += kHex[c & 15];
    }
    return true;
}

void CheckRoundTrip(const zknet::Url& u) {
    FUZZ_CHECK(u.scheme == "http" || u.scheme == "https");
    FUZZ_CHECK(!u.path.empty() && u.path[0] == '/');
    FUZZ_CHECK(u.port >= -1 && u.port <= 65535);
    const std::string text = u.Serialize();
    zknet::Url again;
    FUZZ_CHECK(zknet::ParseUrl(text, nullptr, FakeIdna, &again) == zknet::UrlError::None);
    FUZZ_CHECK(again.Serialize() == text);
    FUZZ_CHECK(again.Target() == u.Target());
    FUZZ_CHECK(again.Authority() == u.Authority());
    (void)u.HostForResolver();
    (void)u.HostIsIp();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Input: URL, optionally "\n" and a second URL that is parsed against the first as base.
    const std::string all = zk::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const size_t nl = all.find('\n');
    const std::string first = all.substr(0, nl);
    zknet::Url base;
    if (zknet::ParseUrl(first, nullptr, FakeIdna, &base) != zknet::UrlError::None) return 0;
    CheckRoundTrip(base);
    if (nl == std::string::npos) return 0;
    zknet::Url rel;
    if (zknet::ParseUrl(all.substr(nl + 1), &base, FakeIdna, &rel) == zknet::UrlError::None) CheckRoundTrip(rel);
    return 0;
}
