// URL parsing (WHATWG rules for http/https) and the request head built from it.
#include <gtest/gtest.h>

#include "idna_win.h"
#include "request.h"
#include "url.h"

using namespace zknet;

namespace {

struct Parsed {
    bool ok;
    std::string serialized;
};

Parsed Parse(const std::string& input, const std::string& base_text = "") {
    Url base, url;
    if (!base_text.empty() && ParseUrl(base_text, nullptr, WindowsIdnaToAscii, &base) != UrlError::None)
        return {false, "bad base"};
    UrlError e = ParseUrl(input, base_text.empty() ? nullptr : &base, WindowsIdnaToAscii, &url);
    if (e != UrlError::None) return {false, e == UrlError::UnknownScheme ? "unknown scheme " + url.scheme : ""};
    return {true, url.Serialize()};
}

TEST(UrlParse, AbsoluteUrls) {
    struct Case {
        const char* input;
        const char* want;  // nullptr: must fail
    } cases[] = {
        {"https://Example.COM:443/a/../b/./c?x#y", "https://example.com/b/c?x"},
        {"http://example.com:80", "http://example.com/"},
        {"HTTPS://h:8443", "https://h:8443/"},
        {"http://h:/", "http://h/"},
        {"http://h:0/", "http://h:0/"},
        {"http://h:65536/", nullptr},
        {"http://h:12a/", nullptr},
        {" \t http://h/a\tb\n \x01", "http://h/ab"},
        {"http:h", "http://h/"},
        {"http:/\\h\\x\\y", "http://h/x/y"},
        {"http:////h//x", "http://h//x"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        {"http://[1:0::]/", "http://[1::]/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"http://[ABCD::]/", "http://[abcd::]/"},
        {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
        {"http://[1::2::3]/", nullptr},
        {"http://[::1.2.3]/", nullptr},
        {"http://[::1]x/", nullptr},
        {"http://0x7f.0.0.1/", "http://127.0.0.1/"},
        {"http://0177.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://4294967295/", "http://255.255.255.255/"},
        {"http://4294967296/", nullptr},
        {"http://1.2.3.4.5/", nullptr},
        {"http://1.256.0.0/", nullptr},
        {"http://1.2.3./", "http://1.2.0.3/"},
        {"http://09.1/", nullptr},
        {"http://foo.09/", nullptr},
        {"http://foo.0x/", nullptr},  // ends in a number, but is no IPv4 address
        {"http://0x/", "http://0.0.0.0/"},
        {"http://foo.1a/", "http://foo.1a/"},
        {"http://a%41.com/", "http://aa.com/"},
        {"http://a%25b/", nullptr},
        {"http://a b/", nullptr},
        {"http://a<b/", nullptr},
        {"http://a_b*c.test/", "http://a_b*c.test/"},
        {"http://EXAMPLE.com./", "http://example.com./"},
        {"http://b\xC3\xBC" "cher.example/", "http://xn--bcher-kva.example/"},
        {"http://%ff.example/", nullptr},
        {"http://user:pa ss@h/", "http://user:pa%20ss@h/"},
        {"http://a@b@h/", "http://a%40b@h/"},
        {"http://u:p:q@h/", "http://u:p%3Aq@h/"},
        {"http://@h/", "http://h/"},
        {"http://u@/", nullptr},
        {"http://h/a b?c d'e#f g", "http://h/a%20b?c%20d%27e"},
        {"http://h/{}^`|\"<>?{}^`|", "http://h/%7B%7D%5E%60|%22%3C%3E?{}^`|"},
        {"http://h/%2e%2E/x", "http://h/x"},
        {"http://h/a/%2e", "http://h/a/"},
        {"http://h/a/..", "http://h/"},
        {"http://h/../../x", "http://h/x"},
        {"http://h/\xE2\x82\xAC", "http://h/%E2%82%AC"},
        {"http://h?", "http://h/?"},
        {"http://", nullptr},
        {"//h/x", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.input);
        if (c.want) {
            EXPECT_TRUE(p.ok) << c.input;
            EXPECT_EQ(c.want, p.serialized) << c.input;
        } else {
            EXPECT_FALSE(p.ok) << c.input << " -> " << p.serialized;
        }
    }
    EXPECT_EQ("unknown scheme ftp", Parse("FTP://h/").serialized);
    EXPECT_EQ("unknown scheme javascript", Parse("javascript:alert(1)").serialized);
}

TEST(UrlParse, RelativeToBase) {
    const char* base = "https://u:p@h:8443/a/b?q#frag";
    struct Case {
        const char* input;
        const char* want;
    } cases[] = {
        {"c", "https://u:p@h:8443/a/c"},
        {"../c", "https://u:p@h:8443/c"},
        {"../../../c", "https://u:p@h:8443/c"},
        {"/c?d", "https://u:p@h:8443/c?d"},
        {"\\c", "https://u:p@h:8443/c"},
        {"?z", "https://u:p@h:8443/a/b?z"},
        {"#f", "https://u:p@h:8443/a/b?q"},
        {"", "https://u:p@h:8443/a/b?q"},
        {"//o/x", "https://o/x"},
        {"\\\\o\\x", "https://o/x"},
        {"https:x", "https://u:p@h:8443/a/x"},
        {"http:x", "http://x/"},
        {"http://o:80/", "http://o/"},
        {".", "https://u:p@h:8443/a/"},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.input, base);
        EXPECT_TRUE(p.ok) << c.input;
        EXPECT_EQ(c.want, p.serialized) << c.input;
    }
    EXPECT_FALSE(Parse("http://[::1", base).ok);
    EXPECT_FALSE(Parse("//", base).ok);
}

TEST(RequestHeadBuild, HostPortAndDefaults) {
    struct Case {
        const char* url;
        const char* first_lines;
    } cases[] = {
        {"https://h:443/x?", "GET /x HTTP/1.1\r\nHost: h\r\n"},
        {"https://h:8443/x?a", "GET /x?a HTTP/1.1\r\nHost: h:8443\r\n"},
        {"http://h:443/", "GET / HTTP/1.1\r\nHost: h:443\r\n"},
        {"http://[::1]:81/p", "GET /p HTTP/1.1\r\nHost: [::1]:81\r\n"},
    };
    for (const auto& c : cases) {
        Url u;
        ASSERT_EQ(UrlError::None, ParseUrl(c.url, nullptr, WindowsIdnaToAscii, &u));
        std::string head = BuildRequestHead(u, {});
        EXPECT_EQ(std::string(c.first_lines) + "User-Agent: zk_net/1.0\r\nAccept: */*\r\naccept-encoding: gzip\r\n\r\n",
                  head)
            << c.url;
    }
    // A user name alone still gives "user:".
    Url u;
    ASSERT_EQ(UrlError::None, ParseUrl("http://al%C3%A9@h/", nullptr, WindowsIdnaToAscii, &u));
    EXPECT_NE(std::string::npos, BuildRequestHead(u, {}).find("Authorization: Basic " + Base64("al\xC3\xA9:") + "\r\n"));
    EXPECT_EQ("Host: h\\r\\nAuthorization: ***", MaskHeadForLog("Host: h\r\nAuthorization: Basic abc\r\n"));
}

TEST(RequestHeadBuild, Base64Vectors) {
    const char* want[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    std::string s = "foobar";
    for (size_t i = 0; i <= s.size(); ++i) EXPECT_EQ(want[i], Base64(s.substr(0, i)));
}

}  // namespace
