// Manifest interpretation: any body gives a manifest without throwing; a non-zero Code comes
// with no texts; the texts come back unchanged when they are written out again as JSON.
#include <cstdint>
#include <string>

#include "fuzz_stream.h"
#include "text_convert.h"
#include "update_manifest.h"

namespace {

std::string JsonString(const std::wstring& w) {
    std::string u = WideToUtf8(w), out = "\"";
    for (unsigned char c : u) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            __builtin_snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const UpdateManifest m = ParseUpdateManifest(body);
    if (m.Code != 0) {
        FUZZ_CHECK(m.LatestVersion.empty() && m.UpdateContent.empty() && m.DownloadUrl.empty());
        return 0;
    }
    // Round trip: the interpreted texts, written as a manifest, read back the same.
    const std::string again = "{\"Code\":0,\"Data\":{\"LatestVersion\":" + JsonString(m.LatestVersion) +
                              ",\"UpdateContent\":" + JsonString(m.UpdateContent) +
                              ",\"DownloadUrl\":" + JsonString(m.DownloadUrl) + "}}";
    const UpdateManifest m2 = ParseUpdateManifest(again);
    FUZZ_CHECK(m2.Code == 0);
    FUZZ_CHECK(m2.LatestVersion == m.LatestVersion);
    FUZZ_CHECK(m2.UpdateContent == m.UpdateContent);
    FUZZ_CHECK(m2.DownloadUrl == m.DownloadUrl);
    return 0;
}
