// Response heads, chunked framing and gzip decoding over an in-memory stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include "body.h"
#include "fake_stream.h"
#include "response_head.h"

using namespace zknet;

namespace {

struct HeadOutcome {
    HeadResult result;
    std::string error;
    ResponseHead head;
};

HeadOutcome ReadHead(std::deque<std::string> pieces) {
    FakeStream s(std::move(pieces));
    BufferedReader r(&s);
    HeadOutcome o;
    o.result = ReadResponseHead(&r, &o.head, &o.error);
    return o;
}

TEST(ResponseHeadParse, StatusLineFailuresHaveTheirTexts) {
    struct Case {
        std::string line;
        const char* error;  // nullptr: parses
    } cases[] = {
        {"HTTP/1.1 200 OK", nullptr},
        {"HTTP/1.1 200", nullptr},
        {"HTTP/1.0 404 Not Found Here", nullptr},
        {"HTTP/1.1", "Wrong number of tokens in status line"},
        {"HTTX/1.1 200 OK", "HTTP version did not start with HTTP/"},
        {"HTTP/1.10 200 OK", "HTTP version was wrong length"},
        {"HTTP/1 200 OK", "HTTP version was wrong length"},
        {"HTTP/a.1 200 OK", "HTTP version did not match format"},
        {"HTTP/1x1 200 OK", "HTTP version did not match format"},
        {"HTTP/1.1 20 OK", "Status code was wrong length"},
        {"HTTP/1.1 2000 OK", "Status code was wrong length"},
        {"HTTP/1.1  200 OK", "Status code was wrong length"},
    };
    for (const auto& c : cases) {
        HeadOutcome o = ReadHead({c.line + "\r\nA: b\r\n\r\n"});
        if (c.error) {
            EXPECT_EQ(HeadResult::Failed, o.result) << c.line;
            EXPECT_EQ(c.error, o.error) << c.line;
        } else {
            EXPECT_EQ(HeadResult::Ok, o.result) << c.line << ": " << o.error;
        }
    }
}

TEST(ResponseHeadParse, LimitsAndLineEndings) {
    std::string hundred, hundred_one;
    for (int i = 0; i < 100; ++i) hundred += "H" + std::to_string(i) + ": v\r\n";
    hundred_one = hundred + "Last: v\r\n";
    EXPECT_EQ(HeadResult::Ok, ReadHead({"HTTP/1.1 200 OK\r\n" + hundred + "\r\n"}).result);
    HeadOutcome o = ReadHead({"HTTP/1.1 200 OK\r\n" + hundred_one + "\r\n"});
    EXPECT_EQ(HeadResult::Failed, o.result);
    EXPECT_EQ("more than 100 header fields in response", o.error);
    // Lines that are not header fields count toward the limit as well.
    std::string junk = "no colon\r\nBad Name: v\r\n";
    EXPECT_EQ(HeadResult::Ok,
              ReadHead({"HTTP/1.1 200 OK\r\n" + hundred.substr(hundred.find("H2:")) + junk + "\r\n"}).result);
    o = ReadHead({"HTTP/1.1 200 OK\r\n" + hundred.substr(hundred.find("H1:")) + junk + "\r\n"});
    EXPECT_EQ(HeadResult::Failed, o.result);
    EXPECT_EQ("more than 100 header fields in response", o.error);

    std::string exact = "X: " + std::string(102400 - 5, 'v') + "\r\n";  // 102400 bytes with CR LF
    EXPECT_EQ(HeadResult::Ok, ReadHead({"HTTP/1.1 200 OK\r\n", exact, "\r\n"}).result);
    o = ReadHead({"HTTP/1.1 200 OK\r\nX: " + std::string(102400 - 4, 'v') + "\r\n\r\n"});
    EXPECT_EQ(HeadResult::Failed, o.result);
    EXPECT_EQ("header field longer than 102400 bytes", o.error);

    // Bare LF line ends, a head split into single bytes.
    std::string head = "HTTP/1.1 200 OK\nA: 1\n\n";
    std::deque<std::string> bytes;
    for (char c : head) bytes.emplace_back(1, c);
    o = ReadHead(bytes);
    ASSERT_EQ(HeadResult::Ok, o.result);
    ASSERT_EQ(1u, o.head.headers.size());

    EXPECT_EQ(HeadResult::Empty, ReadHead({}).result);
    EXPECT_EQ(HeadResult::Failed, ReadHead({"HTTP/1.1 200 OK\r\nA: b\r\n"}).result);
    EXPECT_EQ(HeadResult::Failed, ReadHead({"HTTP/1.1 200 O"}).result);
}

TEST(ResponseHeadParse, HeaderLookup) {
    HeadOutcome o = ReadHead({"HTTP/1.1 200 OK\r\n"
                              "no colon here\r\n"
                              "Bad Name: skipped\r\n"
                              "content-TYPE:  text/html; charset=utf-8 \t\r\n"
                              "Content-Type: second\r\n"
                              "X-Bin: caf\xC3\xA9\r\n"
                              "X-Bin: fine\r\n"
                              "Empty:\r\n"
                              "\r\n"});
    ASSERT_EQ(HeadResult::Ok, o.result);
    std::string v;
    ASSERT_TRUE(o.head.Get("Content-Type", &v));
    EXPECT_EQ("text/html; charset=utf-8", v);
    EXPECT_FALSE(o.head.Get("x-bin", &v));  // the first one counts, and it is not visible ASCII
    ASSERT_TRUE(o.head.Get("empty", &v));
    EXPECT_EQ("", v);
    EXPECT_FALSE(o.head.Get("bad name", &v));
    EXPECT_EQ(5u, o.head.headers.size());
}

TEST(ResponseHeadParse, U64Rules) {
    uint64_t v = 0;
    EXPECT_TRUE(ParseU64("+42", &v));
    EXPECT_EQ(42u, v);
    EXPECT_TRUE(ParseU64("18446744073709551615", &v));
    EXPECT_EQ(UINT64_MAX, v);
    for (const char* bad : {"", "+", "-5", "12abc", " 1", "18446744073709551616", "0x10"})
        EXPECT_FALSE(ParseU64(bad, &v)) << bad;
}

struct BodyOutcome {
    BodyStatus end;
    std::string data;
    std::string error;
};

BodyOutcome ReadBody(const std::string& head, std::deque<std::string> pieces, bool clean_eof = true) {
    std::string all = head;
    FakeStream s({});
    HeadOutcome h = ReadHead({head});
    EXPECT_EQ(HeadResult::Ok, h.result) << h.error;
    FakeStream body_stream(std::move(pieces));
    body_stream.clean_eof = clean_eof;
    BufferedReader r(&body_stream);
    auto reader = MakeBodyReader(FramingOf(h.head), &r);
    BodyOutcome o;
    char buf[5];  // small reads cross every boundary
    for (int guard = 0; guard < 100000; ++guard) {
        size_t got = 0;
        o.end = reader->Read(buf, sizeof buf, &got);
        if (o.end != BodyStatus::Ok) break;
        EXPECT_GT(got, 0u);
        o.data.append(buf, got);
    }
    o.error = reader->error();
    return o;
}

std::string Gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(BodyFramingRead, LengthChunkedAndClose) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    struct Case {
        std::string head;
        std::deque<std::string> pieces;
        BodyStatus end;
        std::string data;
    } cases[] = {
        {ok + "Content-Length: 5\r\n\r\n", {"hel", "lo", "extra"}, BodyStatus::End, "hello"},
        {ok + "Content-Length: 5\r\n\r\n", {"hel"}, BodyStatus::Error, "hel"},
        {ok + "Content-Length: 0\r\n\r\n", {"x"}, BodyStatus::End, ""},
        {ok + "Content-Length: abc\r\n\r\n", {"until", " close"}, BodyStatus::End, "until close"},
        {"HTTP/1.1 204 No\r\nContent-Length: 5\r\n\r\n", {"hello"}, BodyStatus::End, ""},
        {"HTTP/1.1 304 No\r\nTransfer-Encoding: chunked\r\n\r\n", {"5\r\nhello"}, BodyStatus::End, ""},
        {ok + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n",
         {"5;ext=1\r\nhel", "lo\r\nA\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n"}, BodyStatus::End, "hello0123456789"},
        {ok + "Transfer-Encoding: chunked\r\n\r\n", {"3\nabc\n0\n\n"}, BodyStatus::End, "abc"},
        {ok + "Transfer-Encoding: chunked\r\n\r\n", {"zz\r\nabc\r\n"}, BodyStatus::Error, ""},
        {ok + "Transfer-Encoding: chunked\r\n\r\n", {"3\r\nabcX\r\n0\r\n\r\n"}, BodyStatus::Error, "abc"},
        {ok + "Transfer-Encoding: chunked\r\n\r\n", {"3\r\nab"}, BodyStatus::Error, "ab"},
        {ok + "Transfer-Encoding: chunked\r\n\r\n", {"ffffffffffffffffff\r\n"}, BodyStatus::Error, ""},
        {ok + "Transfer-Encoding: \r\nContent-Length: 2\r\n\r\n", {"hi!"}, BodyStatus::End, "hi"},
        // Trailer fields: as many as a head may hold, not one more (an endless trailer ends).
        {ok + "Transfer-Encoding: chunked\r\n\r\n", {"2\r\nhi\r\n0\r\n", Repeat("T: v\r\n", 100) + "\r\n"},
         BodyStatus::End, "hi"},
        {ok + "Transfer-Encoding: chunked\r\n\r\n", {"2\r\nhi\r\n0\r\n", Repeat("T: v\r\n", 101) + "\r\n"},
         BodyStatus::Error, "hi"},
    };
    for (auto& c : cases) {
        BodyOutcome o = ReadBody(c.head, c.pieces);
        EXPECT_EQ(c.end, o.end) << c.head << o.error;
        EXPECT_EQ(c.data, o.data) << c.head;
    }
    BodyOutcome o = ReadBody(ok + "Content-Length: 9\r\n\r\n", {"short"});
    EXPECT_EQ("response body closed before all bytes were read", o.error);
    // A body that runs until the close must not end at a cut TLS connection.
    o = ReadBody(ok + "\r\n", {"partial"}, /*clean_eof=*/false);
    EXPECT_EQ(BodyStatus::Error, o.end);
}

TEST(BodyFramingRead, GzipDecoding) {
    std::string text(100000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>("abcdefgh"[i % 8] + (i / 997) % 3);
    std::string gz = Gzip(text);
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    auto split = [](const std::string& s) {
        std::deque<std::string> d;
        for (size_t i = 0; i < s.size(); i += 333) d.push_back(s.substr(i, 333));
        return d;
    };
    BodyOutcome o = ReadBody(ok + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) + "\r\n\r\n",
                             split(gz));
    EXPECT_EQ(BodyStatus::End, o.end) << o.error;
    EXPECT_TRUE(o.data == text);
    // Two members one after the other.
    std::string two = Gzip("first,") + Gzip("second");
    o = ReadBody(ok + "Content-Encoding: x-gzip\r\n\r\n", {two});
    EXPECT_EQ("first,second", o.data);
    EXPECT_EQ(BodyStatus::End, o.end);
    // Corrupt, truncated, trailing garbage.
    std::string bad = gz;
    for (size_t i = 30; i < 60; ++i) bad[i] = static_cast<char>(bad[i] ^ 0x5A);
    EXPECT_EQ(BodyStatus::Error, ReadBody(ok + "Content-Encoding: gzip\r\n\r\n", {bad}).end);
    EXPECT_EQ(BodyStatus::Error, ReadBody(ok + "Content-Encoding: gzip\r\n\r\n", {gz.substr(0, gz.size() - 4)}).end);
    EXPECT_EQ(BodyStatus::Error, ReadBody(ok + "Content-Encoding: gzip\r\n\r\n", {Gzip("x") + "garbage"}).end);
    // Input that never yields output (here a header comment field of 1.25 MiB) is refused
    // after 1 MiB instead of being read for as long as the server sends it.
    std::string endless = Gzip("");
    endless[3] = static_cast<char>(endless[3] | 0x10);  // FCOMMENT
    std::deque<std::string> comment{endless.substr(0, 10)};
    for (int i = 0; i < 20; ++i) comment.push_back(std::string(65536, 'c'));
    comment.push_back(std::string(1, '\0') + endless.substr(10));  // a valid member in the end
    EXPECT_EQ(BodyStatus::Error, ReadBody(ok + "Content-Encoding: gzip\r\n\r\n", comment).end);
    // Other spellings pass through.
    o = ReadBody(ok + "Content-Encoding: Gzip\r\n\r\n", {gz});
    EXPECT_TRUE(o.data == gz);
}

}  // namespace
