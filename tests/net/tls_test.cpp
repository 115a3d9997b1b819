// TLS behaviour against the scripted server's TLS listeners.
#include <gtest/gtest.h>

#include "net_test_util.h"

using namespace nettest;

namespace {

TEST(Tls, VersionsAndCertificates) {
    struct Case {
        const char* listener;
        const char* host;
        int32_t want;
    } cases[] = {
        {"tls", "localhost", ZK_OK},        // negotiates TLS 1.3
        {"tls", "127.0.0.1", ZK_OK},        // IP literal: checked against the IP SAN, no SNI
        {"tls12", "localhost", ZK_OK},      // TLS 1.2 only, RSA certificate
        {"tls11", "localhost", ZK_ERR_REQUEST},
        {"untrusted", "localhost", ZK_ERR_REQUEST},
        {"expired", "localhost", ZK_ERR_REQUEST},
        {"wronghost", "localhost", ZK_ERR_REQUEST},
    };
    for (const auto& c : cases) {
        std::string url = std::string("https://") + c.host + ":" + std::to_string(ScriptedPort(c.listener)) + "/echo/" +
                          Token("tls") + "?body=secure";
        Result r = Get(url);
        EXPECT_EQ(c.want, r.code) << c.listener << " " << c.host;
        if (c.want == ZK_OK) {
            EXPECT_EQ("secure", r.body);
        }
    }
    // Plain HTTP spoken to a TLS port fails as a transport error.
    EXPECT_EQ(ZK_ERR_REQUEST, Get("http://127.0.0.1:" + std::to_string(ScriptedPort("tls")) + "/echo/x").code);
}

TEST(Tls, ClientHelloOffersExactlyTheConfiguredSuitesAndGroups) {
    ASSERT_EQ(ZK_OK, Get(Tls() + "/echo/" + Token("hello")).code);
    std::string hello = Get(Plain() + "/_hello/tls").body;
    // 00ff is the renegotiation-info signalling value, not a cipher suite.
    const std::string suites = "suites=1302,1301,1303,c02c,c02b,cca9,c030,c02f,cca8";
    EXPECT_TRUE(hello == suites + ";groups=001d,0017,0018" || hello == suites + ",00ff;groups=001d,0017,0018")
        << hello;
}

}  // namespace
