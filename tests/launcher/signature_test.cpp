// The manifest's signature as the launcher reads it: base64 text, Ed25519 over the exact bytes.
#include <gtest/gtest.h>

#include <string>

#include "manifest_signature.h"
#include "test_signer.h"

namespace {

TEST(ManifestSignatureValid, Table) {
    const std::string body = "{\"Code\":0,\"Data\":{\"LatestVersion\":\"1.0.4.0\"}}\n";
    const std::string key = zktest::PublicKey("publisher");
    const std::string good = zktest::SignBase64("publisher", body);
    // An Ed25519 signature has 64 bytes, which base64 writes as 22 groups of 4 characters, the
    // last ending in "==". The cut at 84 below therefore leaves 63 bytes.
    ASSERT_EQ(good.size(), 88u);
    std::string wrapped = good;
    wrapped.insert(76, "\r\n");
    std::string other_body = body;
    other_body[other_body.find('4')] = '5';
    std::string flipped = good;
    // Swapping one base64 letter for another keeps the text decodable, so the check itself must
    // fail and not the decoding.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        std::string body, signature, key;
        bool valid;
    } cases[] = {
        {"as signed", body, good, key, true},
        {"trailing line end", body, good + "\r\n", key, true},
        {"wrapped at 76", body, wrapped, key, true},
        {"one byte of the manifest changed", other_body, good, key, false},
        {"trailing byte added to the manifest", body + " ", good, key, false},
        {"signature of another manifest", body, zktest::SignBase64("publisher", other_body), key, false},
        {"signed with another key", body, zktest::SignBase64("other", body), key, false},
        {"signature bits changed", body, flipped, key, false},
        {"signature cut short", body, good.substr(0, 84), key, false},
        {"signature with an extra group", body, good.substr(0, 86) + "AAAA", key, false},
        {"empty signature", body, "", key, false},
        {"not base64", body, "<html>404</html>", key, false},
        {"key of 31 bytes", body, good, key.substr(0, 40) + "AA==", false},
        {"key not base64", body, good, "not a key", false},
        {"no key", body, good, "", false},
    };
    // The short key is rejected by its length: 40 characters give 30 bytes and "AA==" adds one,
    // making 31.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ManifestSignatureValid(c.body, c.signature, c.key), c.valid);
    }
}

}  // namespace
