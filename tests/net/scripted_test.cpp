// zk_http_get / zk_http_download against the scripted server: request heads byte for byte,
// redirects, limits, malformed answers, body framing and decoding.
#include <gtest/gtest.h>

#include "net_test_util.h"

using namespace nettest;

namespace {

// Sends requests through zk_http_get, zk_http_get_ex and zk_http_download to a local scripted
// server, whose path and query choose the answer, and compares the outcome with what the server
// received. A token in the path ties the two together: RecordedHead and RecordedConnection use it
// to look up the head and the connection of the nth request, counted from 0, and an empty head
// means that nothing arrived. Where a table path holds /T, the loop swaps in a token before
// sending. HostPort and Head build the text expected of a default request.
std::string HostPort() { return "127.0.0.1:" + std::to_string(ScriptedPort("plain")); }

// target must already be percent-encoded, and extra must end each of its fields with CRLF, since
// only the blank line is added after it. Header order and the lower-case accept-encoding are part
// of the expectation, so reordering the defaults breaks the tests that compare whole heads.
std::string Head(const std::string& target, const std::string& extra = "accept-encoding: gzip\r\n") {
    return "GET " + target + " HTTP/1.1\r\nHost: " + HostPort() + "\r\nUser-Agent: zk_net/1.0\r\nAccept: */*\r\n" +
           extra + "\r\n";
}

TEST(RequestHead, ExactBytesOnTheWire) {
    // In the second row the existing %20 stays while the raw space becomes %20 and the quote %27,
    // so nothing is escaped twice. In "/./x/../y?q#f" the single dot goes, the two dots cancel x
    // and #f is cut off, which leaves "/y?q".
    struct Case {
        std::string url_suffix;  // after the token
        std::string target_suffix;
    } cases[] = {
        {"", ""},
        {"?a=1&b=%20x y'", "?a=1&b=%20x%20y%27"},
        {"?", ""},                     // a bare "?" sends no "?"
        {"#frag", ""},                 // the fragment is never sent
        {"/./x/../y?q#f", "/y?q"},     // dot segments
        {"/sp ace/\xE4\xBD\xA0", "/sp%20ace/%E4%BD%A0"},
    };
    for (const auto& c : cases) {
        std::string tok = Token("head");
        ASSERT_EQ(ZK_OK, Get(Plain() + "/echo/" + tok + c.url_suffix).code) << c.url_suffix;
        EXPECT_EQ(Head("/echo/" + tok + c.target_suffix), RecordedHead(tok)) << c.url_suffix;
    }
}

TEST(RequestHead, UserinfoBecomesBasicAuthorization) {
    std::string tok = Token("auth");
    // %65 is e and %40 is @: the user information is decoded before it is base64-encoded, and the
    // expected Host line carries none of it.
    std::string url = "http://us%65r:p%40ss@" + HostPort() + "/echo/" + tok;
    ASSERT_EQ(ZK_OK, Get(url).code);
    // base64("user:p@ss")
    EXPECT_EQ(Head("/echo/" + tok, "accept-encoding: gzip\r\nAuthorization: Basic dXNlcjpwQHNz\r\n"),
              RecordedHead(tok));
    // A caller's authorization header wins over the URL's user information.
    tok = Token("auth");
    // The caller's name is in lower case and still keeps the URL's credentials out, so this match
    // ignores case. The caller's field comes before accept-encoding, the generated one after it.
    ASSERT_EQ(ZK_OK, Get("http://u:p@" + HostPort() + "/echo/" + tok, {{"authorization", "Bearer t"}}).code);
    EXPECT_EQ(Head("/echo/" + tok, "authorization: Bearer t\r\naccept-encoding: gzip\r\n"), RecordedHead(tok));
}

TEST(RequestHead, CallerHeadersReplaceAndOrder) {
    std::string tok = Token("hdr");
    // A-One: 2 removes A-One: 1 and takes its own later place, so X-Twice: a comes first on the
    // wire. The default that Range suppresses is accept-encoding: gzip.
    ASSERT_EQ(ZK_OK, Get(Plain() + "/echo/" + tok, {{"A-One", "1"},
                                                     {"X-Twice", "a"},
                                                     {"A-One", "2"},
                                                     {"X-Twice", "b"},
                                                     {"a-one", "3"},
                                                     {"Accept", "text/html"},
                                                     {"Range", "bytes=0-"}})
                         .code);
    // Byte-equal names replace (and move to the end); "X-" names add; "a-one" is another name
    // for replacement; Accept and Range suppress the defaults.
    EXPECT_EQ("GET /echo/" + tok + " HTTP/1.1\r\nHost: " + HostPort() +
                  "\r\nUser-Agent: zk_net/1.0\r\n"
                  "X-Twice: a\r\nA-One: 2\r\nX-Twice: b\r\na-one: 3\r\nAccept: text/html\r\nRange: bytes=0-\r\n\r\n",
              RecordedHead(tok));
    // Host and User-Agent given by the caller replace the defaults.
    tok = Token("hdr");
    // A lower-case host still replaces Host, and the caller's spelling is what gets sent. Both
    // fields move from the top of the head to the caller's part, after the default Accept. The
    // connection still goes to the address in the URL, not to example.test.
    ASSERT_EQ(ZK_OK, Get(Plain() + "/echo/" + tok, {{"host", "example.test"}, {"User-Agent", "me"}}).code);
    EXPECT_EQ("GET /echo/" + tok +
                  " HTTP/1.1\r\nAccept: */*\r\nhost: example.test\r\nUser-Agent: me\r\naccept-encoding: gzip\r\n\r\n",
              RecordedHead(tok));
}

TEST(RequestHead, InvalidOrMissingHeadersSendNothing) {
    struct Case {
        const char* key;
        const char* value;
        int32_t want;
    } cases[] = {
        {"Bad Name", "v", ZK_ERR_REQUEST},
        {"", "v", ZK_ERR_REQUEST},
        {"Name", "line\r\nbreak", ZK_ERR_REQUEST},
        {"Name", "\xC3\xA9", ZK_ERR_REQUEST},
        {"Name", nullptr, ZK_ERR_ARGUMENT},
        {nullptr, "v", ZK_ERR_ARGUMENT},
    };
    for (const auto& c : cases) {
        std::string tok = Token("bad");
        // The bad field comes last, after two good ones, so the whole list has to be checked
        // before anything is sent.
        zk_http_header hs[3] = {{"A", "1"}, {"B", "2"}, {c.key, c.value}};
        // A marker that is only compared, never dereferenced or freed. Finding it unchanged shows
        // that a failed call leaves the output pointer alone.
        uint8_t* p = reinterpret_cast<uint8_t*>(1);
        size_t n = 3;
        EXPECT_EQ(c.want, zk_http_get((Plain() + "/echo/" + tok).c_str(), hs, 3, &p, &n));
        EXPECT_EQ(reinterpret_cast<uint8_t*>(1), p);
        EXPECT_EQ("", RecordedHead(tok)) << "request reached the server";
    }
    // headers null with a positive count: sent without extra headers.
    std::string tok = Token("nullhdr");
    uint8_t* p = nullptr;
    size_t n = 0;
    ASSERT_EQ(ZK_OK, zk_http_get((Plain() + "/echo/" + tok).c_str(), nullptr, 5, &p, &n));
    zk_free_buffer(p);
    EXPECT_EQ(Head("/echo/" + tok), RecordedHead(tok));
}

TEST(Redirects, FollowRules) {
    const std::string tls_port = std::to_string(ScriptedPort("tls"));
    // n is the number of redirects still to come and drops by one with each, so n=4 means four
    // redirects and a final answer, which is the limit; with n=5 the fifth redirect fails the
    // call. The limit is checked before the kind of answer: a 300 is final on its own, yet
    // last=300 fails as the fifth 3xx.
    struct Case {
        std::string path;
        int32_t want;
        std::string body;
    } cases[] = {
        {"/redir/T?n=4", ZK_OK, "done"},
        {"/redir/T?n=5", ZK_ERR_REQUEST, ""},
        {"/redir/T?n=3&last=302", ZK_OK, "last"},          // 4th answer: 302 without Location
        {"/redir/T?n=4&last=302", ZK_ERR_REQUEST, ""},     // 5th 3xx fails before Location
        {"/redir/T?n=4&last=300", ZK_ERR_REQUEST, ""},
        {"/redir/T?n=2&code=301", ZK_OK, "done"},
        {"/redir/T?n=2&code=303", ZK_OK, "done"},
        {"/redir/T?n=2&code=307", ZK_OK, "done"},
        {"/redir/T?n=2&code=308", ZK_OK, "done"},
        {"/to/T?code=302", ZK_OK, "redirect body"},                     // no Location: final
        {"/to/T?code=300&loc=/echo/x", ZK_OK, "redirect body"},         // 300 is never followed
        {"/to/T?code=304&loc=/echo/x", ZK_OK, ""},                      // final, no body
        {"/to/T?code=399&loc=/echo/x", ZK_OK, "redirect body"},         // not a candidate
        {"/to/T?code=302&loc=../echo/rel%3Fbody%3Drelative", ZK_OK, "relative"},
        {"/to/T?code=302&loc=http://[::1", ZK_ERR_REQUEST, ""},         // Bad redirection
        {"/to/T?code=302&loc=ftp://127.0.0.1/x", ZK_ERR_REQUEST, ""},   // unknown scheme
        {"/to/T?code=302&loc=/status/x?code=404", 404, ""},
    };
    for (auto& c : cases) {
        std::string tok = Token("redir");
        // Replaces the slash and the T at their first occurrence, so the endpoint name before them
        // must not contain "/T" itself.
        c.path.replace(c.path.find("/T"), 2, "/" + tok);
        Result r = Get(Plain() + c.path);
        EXPECT_EQ(c.want, r.code) << c.path;
        EXPECT_EQ(c.body, r.body) << c.path;
    }
    // 307 repeats the GET.
    std::string tok = Token("r307");
    ASSERT_EQ(ZK_OK, Get(Plain() + "/redir/" + tok + "?n=1&code=307").code);
    // rfind with position 0 can match only at the start, which makes this a prefix test. n=0 in
    // the second request is the server's countdown from n=1.
    EXPECT_EQ(0u, RecordedHead(tok, 1).rfind("GET /redir/" + tok + "?n=0&code=307 HTTP/1.1\r\n", 0));
}

TEST(Redirects, AuthorizationIsNeverCarriedOver) {
    // Same server under another host name: 127.0.0.1 -> localhost.
    std::string a = Token("from"), b = Token("to");
    std::string loc = "http://localhost:" + std::to_string(ScriptedPort("plain")) + "/echo/" + b;
    ASSERT_EQ(ZK_OK, Get(Plain() + "/to/" + a + "?loc=" + loc, {{"Authorization", "Bearer secret"}, {"X-K", "v"}}).code);
    EXPECT_NE(std::string::npos, RecordedHead(a).find("Authorization: Bearer secret\r\n"));
    std::string second = RecordedHead(b);
    EXPECT_EQ(std::string::npos, second.find("Authorization")) << second;
    EXPECT_NE(std::string::npos, second.find("X-K: v\r\n"));
    // Same host: still dropped.
    a = Token("from");
    ASSERT_EQ(ZK_OK, Get(Plain() + "/redir/" + a + "?n=1", {{"authorization", "Basic eDp5"}}).code);
    // The first letter is left out so that both Authorization and authorization would be found.
    EXPECT_EQ(std::string::npos, RecordedHead(a, 1).find("uthorization"));
}

TEST(Redirects, HttpsToHttpIsRefused) {
    std::string a = Token("down"), b = Token("plain");
    std::string loc = Plain() + "/echo/" + b;
    EXPECT_EQ(ZK_ERR_REQUEST, Get(Tls() + "/to/" + a + "?loc=" + loc).code);
    // These two checks tell a refused redirect from a failed connection: the TLS request arrived,
    // the plain one was never sent.
    EXPECT_NE("", RecordedHead(a));
    EXPECT_EQ("", RecordedHead(b));
    // http -> https is fine.
    a = Token("up");
    EXPECT_EQ(ZK_OK, Get(Plain() + "/to/" + a + "?loc=" + Tls() + "/echo/" + b).code);
}

TEST(Redirects, PooledConnectionOnlyForTheSameHost) {
    std::string tok = Token("pool");
    // n=2 makes three requests, and comparing 0 with 1 and 1 with 2 puts them all on one
    // connection. With close=1 further down, the redirected request has to use a new one.
    ASSERT_EQ(ZK_OK, Get(Plain() + "/redir/" + tok + "?n=2").code);
    EXPECT_EQ(RecordedConnection(tok, 0), RecordedConnection(tok, 1));
    EXPECT_EQ(RecordedConnection(tok, 1), RecordedConnection(tok, 2));
    tok = Token("pool");
    ASSERT_EQ(ZK_OK, Get(Plain() + "/redir/" + tok + "?n=1&close=1").code);
    EXPECT_NE(RecordedConnection(tok, 0), RecordedConnection(tok, 1));
    // Over TLS, the second connection of the call may resume the first one's session; either way
    // the redirect must work.
    tok = Token("pooltls");
    ASSERT_EQ(ZK_OK, Get(Tls() + "/redir/" + tok + "?n=2&close=1").code);
}

TEST(Responses, LimitsAndMalformedHeads) {
    // The limits are 100 header lines and a len of 102400, each tried at the limit and one past
    // it. junk=1 weighs as two lines: 98 + 2 is accepted, 99 + 2 is not. A status line needs
    // one-digit version numbers and a three-digit status, while the reason phrase may be missing;
    // the plus signs stand for spaces.
    struct Case {
        std::string path;
        int32_t want;
    } cases[] = {
        {"/headers/T?n=100", ZK_OK},
        {"/headers/T?n=101", ZK_ERR_REQUEST},
        {"/headers/T?n=98&junk=1", ZK_OK},  // lines that are not header fields are skipped,
        {"/headers/T?n=99&junk=1", ZK_ERR_REQUEST},  // but count toward the limit
        {"/longline/T?len=102400", ZK_OK},
        {"/longline/T?len=102401", ZK_ERR_REQUEST},
        {"/rawstatus/T?line=HTTP/1.1+200", ZK_OK},
        {"/rawstatus/T?line=HTTP/1.1+201+Created+fine", ZK_OK},
        {"/rawstatus/T?line=HTTP/1.1", ZK_ERR_REQUEST},
        {"/rawstatus/T?line=HTTX/1.1+200+OK", ZK_ERR_REQUEST},
        {"/rawstatus/T?line=HTTP/1.10+200+OK", ZK_ERR_REQUEST},
        {"/rawstatus/T?line=HTTP/x.1+200+OK", ZK_ERR_REQUEST},
        {"/rawstatus/T?line=HTTP/1x1+200+OK", ZK_ERR_REQUEST},
        {"/rawstatus/T?line=HTTP/1.1+2000+OK", ZK_ERR_REQUEST},
        {"/rawstatus/T?line=HTTP/1.1+2x0+OK", ZK_ERR_REQUEST},
        {"/rawstatus/T?line=garbage", ZK_ERR_REQUEST},
        {"/rawstatus/T?line=HTTP/1.1+503+Busy", 503},
    };
    for (auto& c : cases) {
        c.path.replace(c.path.find("/T"), 2, "/" + Token("lim"));
        EXPECT_EQ(c.want, Get(Plain() + c.path).code) << c.path;
    }
}

TEST(Responses, StatusesAndBodies) {
    // A status below 400 gives ZK_OK, 399 included, and a higher one is returned as the code
    // itself. A body that breaks off gives ZK_ERR_BODY and an empty result, even where 30000 of
    // 100000 bytes had been sent.
    struct Case {
        std::string path;
        int32_t want;
        std::string body;
    } cases[] = {
        {"/status/T?code=200&body=fine", ZK_OK, "fine"},
        {"/status/T?code=204", ZK_OK, ""},
        {"/status/T?code=304", ZK_OK, ""},
        {"/status/T?code=404", 404, ""},
        {"/status/T?code=500", 500, ""},
        {"/status/T?code=399&body=b", ZK_OK, "b"},
        {"/echo/T?body=", ZK_OK, ""},
        {"/chunked/T", ZK_OK, "hello chunked world"},
        {"/chunked/T?cl=1", ZK_OK, "hello chunked world"},  // chunked wins over Content-Length
        {"/chunked/T?bad=1", ZK_ERR_BODY, ""},
        {"/chunked/T?cut=1", ZK_ERR_BODY, ""},
        {"/short/T?size=100", ZK_ERR_BODY, ""},
        {"/short/T?size=100000&sent=30000&rst=1", ZK_ERR_BODY, ""},
        {"/close/T", ZK_OK, "until close"},
        {"/close/T?v=1.0", ZK_OK, "until close"},
        {"/gzip/T?corrupt=1", ZK_ERR_BODY, ""},
        {"/gzip/T?trunc=1", ZK_ERR_BODY, ""},
        {"/echo/T?hex=0102ff&ct=application/octet-stream", ZK_OK, std::string("\x01\x02\xff", 3)},
    };
    for (auto& c : cases) {
        c.path.replace(c.path.find("/T"), 2, "/" + Token("st"));
        Result r = Get(Plain() + c.path);
        EXPECT_EQ(c.want, r.code) << c.path;
        EXPECT_EQ(c.body, r.body) << c.path;
    }
    // Over TLS too: a body cut off, and a body that runs until a clean close; without
    // close_notify its end cannot be told from a cut.
    EXPECT_EQ(ZK_ERR_BODY, Get(Tls() + "/short/" + Token("st") + "?size=100000").code);
    EXPECT_EQ("until close", Get(Tls() + "/close/" + Token("st")).body);
    EXPECT_EQ(ZK_ERR_BODY, Get(Tls() + "/close/" + Token("st") + "?notify=0").code);
}

TEST(Responses, GzipOnlyAsWritten) {
    std::string plain;
    // 50 copies of 11 characters make 550 bytes, the size on which the gzip rows of CappedBodies
    // rely.
    for (int i = 0; i < 50; ++i) plain += "hello gzip ";
    for (const char* enc : {"gzip", "x-gzip"}) {
        Result r = Get(Plain() + "/gzip/" + Token("gz") + "?enc=" + enc);
        EXPECT_EQ(ZK_OK, r.code);
        EXPECT_EQ(plain, r.body) << enc;
    }
    // Encoding names are matched exactly, case included. With these two the call still succeeds
    // and hands over the raw bytes, which begin with the gzip signature 1f 8b even under the
    // deflate label.
    for (const char* enc : {"GZIP", "deflate"}) {
        Result r = Get(Plain() + "/gzip/" + Token("gz") + "?enc=" + enc);
        EXPECT_EQ(ZK_OK, r.code);
        ASSERT_GE(r.body.size(), 2u);
        EXPECT_EQ("\x1f\x8b", r.body.substr(0, 2)) << enc << ": passed through undecoded";
    }
}

// zk_http_get_ex's cap counts the body the caller receives: after gzip decoding, with or without
// a length, and a declared length past it fails before the body is read.
TEST(Responses, CappedBodies) {
    // max is the cap in bytes, 0 for none, and size the body length expected on success. The
    // chunked text has 19 bytes, so 19 passes and 10 fails. The third row declares 1000000 bytes
    // and sends none, so only a check of the declared length can report it as too large.
    struct Case {
        const char* name;
        std::string url;
        uint64_t max;
        int32_t code;
        size_t size;
    } cases[] = {
        {"length at the cap", Tls() + "/big/" + Token("cap") + "?size=20000", 20000, ZK_OK, 20000},
        {"length one past the cap", Tls() + "/big/" + Token("cap") + "?size=20001", 20000, ZK_ERR_BODY, 0},
        {"declared length past the cap, no body sent", Tls() + "/big/" + Token("cap") + "?size=0&cl=1000000", 1000,
         ZK_ERR_BODY, 0},
        {"chunked, past the cap", Tls() + "/chunked/" + Token("cap"), 10, ZK_ERR_BODY, 0},
        {"chunked, at the cap", Tls() + "/chunked/" + Token("cap"), 19, ZK_OK, 19},
        {"gzip expanding past the cap", Tls() + "/gzip/" + Token("cap"), 549, ZK_ERR_BODY, 0},
        {"gzip expanding to the cap", Tls() + "/gzip/" + Token("cap"), 550, ZK_OK, 550},
        {"no cap", Tls() + "/big/" + Token("cap") + "?size=20001", 0, ZK_OK, 20001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zk_get_options opt{};
        opt.struct_size = sizeof opt;
        opt.max_body = c.max;
        zk_get_result res{};
        res.struct_size = sizeof res;
        uint8_t* p = nullptr;
        size_t n = 0;
        EXPECT_EQ(zk_http_get_ex(c.url.c_str(), &opt, &p, &n, &res), c.code);
        // The status is 200 on the failing rows too, since the head had been read by then. A
        // truncated body also gives ZK_ERR_BODY, so ZK_GETR_TOO_LARGE is what tells a caller that
        // the cap was the cause.
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ((res.flags & ZK_GETR_TOO_LARGE) != 0, c.code != ZK_OK);
        EXPECT_EQ(p != nullptr, c.code == ZK_OK);
        if (p) {
            EXPECT_EQ(n, c.size);
        }
        zk_free_buffer(p);
    }
    zk_get_options opt{};
    opt.struct_size = sizeof opt - 1;
    uint8_t* p = nullptr;
    size_t n = 0;
    const std::string url = Tls() + "/big/" + Token("cap");
    EXPECT_EQ(zk_http_get_ex(url.c_str(), &opt, &p, &n, nullptr), ZK_ERR_ARGUMENT);
    EXPECT_EQ(zk_http_get_ex(url.c_str(), nullptr, &p, &n, nullptr), ZK_ERR_ARGUMENT);
    // The options are valid again, so the next refusal can only come from the result struct, which
    // is one byte short.
    opt.struct_size = sizeof opt;
    zk_get_result small{};
    small.struct_size = sizeof small - 1;
    EXPECT_EQ(zk_http_get_ex(url.c_str(), &opt, &p, &n, &small), ZK_ERR_ARGUMENT);
    EXPECT_EQ(p, nullptr);
}

std::string Work(const char* name) { return zktest::Env("ZK_TEST_WORK") + "/" + name; }

TEST(Download, ProgressOnBothPathsAndFailures) {
    // A reported total of 0 stands for a length that is zero or unknown: then (0, 0) is the single
    // progress call, although the file is still written in full. Content-Length values of -5 and
    // 12abc count as unknown, while +20000 is read as 20000.
    struct Case {
        std::string path;
        int32_t want;
        size_t file_size;
        std::vector<std::pair<uint64_t, uint64_t>> first_calls;
        bool single;  // exactly the first calls, nothing more
    } cases[] = {
        {"/big/T?size=20000&cl=-5", ZK_OK, 20000, {{0, 0}}, true},
        {"/big/T?size=20000&cl=12abc", ZK_OK, 20000, {{0, 0}}, true},
        {"/big/T?size=0&cl=0", ZK_OK, 0, {{0, 0}}, true},
        {"/big/T?size=0&cl=+0", ZK_OK, 0, {{0, 0}}, true},
        {"/chunked/T", ZK_OK, 19, {{0, 0}}, true},
        {"/big/T?size=20000", ZK_OK, 20000, {{0, 20000}}, false},
        {"/big/T?size=20000&cl=+20000", ZK_OK, 20000, {{0, 20000}}, false},
        {"/short/T?size=100000&sent=50000", ZK_ERR_BODY, 50000, {{0, 100000}}, false},
    };
    for (auto& c : cases) {
        c.path.replace(c.path.find("/T"), 2, "/" + Token("dl"));
        std::string target = Work("dl.bin");
        Progress pr;
        EXPECT_EQ(c.want, zk_http_download((Plain() + c.path).c_str(), zktest::WinePathUtf8(target).c_str(), &pr, &Progress::Fn))
            << c.path;
        std::string data = zktest::ReadFileBytes(zktest::WinePath(target));
        EXPECT_EQ(c.file_size, data.size()) << c.path;
        // Ends the test if calls are missing, because the loop below indexes pr.calls up to this
        // count.
        ASSERT_GE(pr.calls.size(), c.first_calls.size()) << c.path;
        for (size_t i = 0; i < c.first_calls.size(); ++i) EXPECT_EQ(c.first_calls[i], pr.calls[i]) << c.path;
        if (c.single) {
            EXPECT_EQ(c.first_calls.size(), pr.calls.size()) << c.path;
        }
        if (!c.single && c.want == ZK_OK) {
            EXPECT_EQ(std::make_pair(uint64_t(c.file_size), uint64_t(c.file_size)), pr.calls.back()) << c.path;
        }
        if (c.want == ZK_ERR_BODY) {
            // 50000 is what the one failing row sends of its declared 100000, and those bytes stay
            // in the file. Another ZK_ERR_BODY row would have to send the same amount, or this
            // number must move into the table.
            EXPECT_EQ(50000u, pr.calls.back().first);
        }
        // The same without a progress function.
        EXPECT_EQ(c.want, zk_http_download((Plain() + c.path).c_str(), zktest::WinePathUtf8(target).c_str(), nullptr, nullptr));
        // The next row then starts without a target, so a file left by this one cannot satisfy its
        // size check.
        DeleteFileW(zktest::WinePath(target).c_str());
    }
}

TEST(Download, TransportFailureAndErrorStatusTouchNoFile) {
    std::string target = Work("untouched.bin");
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), "keep"));
    // Both failures come before the body: a 500, and 101 header lines, one past the limit. The
    // target must not be truncated until the head has been accepted, or "keep" would be lost. A
    // failure inside the body is different and leaves a partial file.
    EXPECT_EQ(500, zk_http_download((Plain() + "/status/" + Token("x") + "?code=500").c_str(),
                                    zktest::WinePathUtf8(target).c_str(), nullptr, nullptr));
    EXPECT_EQ(ZK_ERR_REQUEST, zk_http_download((Plain() + "/headers/" + Token("x") + "?n=101").c_str(),
                                               zktest::WinePathUtf8(target).c_str(), nullptr, nullptr));
    EXPECT_EQ("keep", zktest::ReadFileBytes(zktest::WinePath(target)));
    // The file is shared for reading, writing and deleting while it is written.
    Progress pr;
    EXPECT_EQ(ZK_OK, zk_http_download((Plain() + "/big/" + Token("x") + "?size=100000").c_str(),
                                      zktest::WinePathUtf8(target).c_str(), &pr, &Progress::Fn));
    // Windows refuses an open whose share mode excludes access that another handle already holds.
    // With this read and write handle open, the next download succeeds only if it shares the file
    // for both.
    HANDLE h = CreateFileW(zktest::WinePath(target).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(ZK_OK, zk_http_download((Plain() + "/big/" + Token("x") + "?size=1000").c_str(),
                                      zktest::WinePathUtf8(target).c_str(), nullptr, nullptr));
    CloseHandle(h);
    // The target held 100000 bytes before, so 1000 shows that the old tail was cut off and not
    // just overwritten at the front.
    EXPECT_EQ(1000u, zktest::ReadFileBytes(zktest::WinePath(target)).size());
}

TEST(Urls, ParseFailuresAndForms) {
    const std::string port = std::to_string(ScriptedPort("plain"));
    // 2130706433 is 127 * 16777216 + 1, and in 0x7f.1 the last part fills the three low bytes, so
    // both mean 127.0.0.1. Outer spaces are trimmed, the scheme's case is ignored and backslashes
    // count as slashes. Port 99999 is refused because ports end at 65535.
    struct Case {
        std::string url;
        int32_t want;
    } cases[] = {
        {"ftp://127.0.0.1:" + port + "/", ZK_ERR_REQUEST},
        {"not a url", ZK_ERR_REQUEST},
        {"http://", ZK_ERR_REQUEST},
        {"http://127.0.0.1:99999/", ZK_ERR_REQUEST},
        {"http://exa mple.test/", ZK_ERR_REQUEST},
        {"  HTTP://127.0.0.1:" + port + "/echo/" + Token("u") + "  ", ZK_OK},
        {"http:\\\\127.0.0.1:" + port + "\\echo\\" + Token("u"), ZK_OK},
        {"http://2130706433:" + port + "/echo/" + Token("u"), ZK_OK},     // 127.0.0.1 as one number
        {"http://0x7f.1:" + port + "/echo/" + Token("u"), ZK_OK},
        {"http://127.0.0.1:" + port + "/echo/" + Token("u") + "?\xC3\xA9", ZK_OK},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, Get(c.url).code) << c.url;
    // Malformed UTF-8 in the URL is read as U+FFFD, not rejected.
    std::string tok = Token("utf");
    // A lone FF byte is never valid UTF-8. U+FFFD is EF BF BD in UTF-8, hence the three escapes
    // expected in the request line.
    ASSERT_EQ(ZK_OK, Get("http://127.0.0.1:" + port + "/echo/" + tok + "/\xFF").code);
    EXPECT_EQ(0u, RecordedHead(tok).rfind("GET /echo/" + tok + "/%EF%BF%BD HTTP/1.1\r\n", 0));
}

}  // namespace
