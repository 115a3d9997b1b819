// zk_http_download_ranges against the scripted server's file scenario: one kept-alive connection,
// connections the server closes, answers that are not exactly the range asked for, bodies that
// stop inside a range, and the caller stopping.
#include <gtest/gtest.h>

#include "net_test_util.h"
#include "scripted_files.h"

using namespace nettest;

namespace {

// Downloads four byte ranges of a 200000-byte resource into a prepared local file and checks the
// outcome from three sides: the returned result, the file's bytes and the requests the server
// recorded. Serve registers the resource under a token and returns its URL; TokenOf takes the
// token back out so that RecordedHead can look up what was sent. Patched builds the expected file
// from the local bytes, the resource, the number of finished ranges and the bytes of a cut one. A
// download patches its target in place, so rows that may write start from a rewritten file.
const uint64_t kSize = 200000;
const std::string kResource = Pattern(kSize, 17);
const std::string kLocal(150000, 'L');  // shorter than the resource: the last range grows it
// Both ends are inclusive: {0, 99} is 100 bytes. The third range is long enough for a cut or a
// stop to land inside it, and the tables below depend on these offsets.
const std::vector<zk_byte_range> kRanges = {{0, 99}, {1000, 1999}, {50000, 130000}, {199990, 199999}};
// Has to follow kRanges: each term is last - first + 1, 81111 in all, and the first progress call
// must report this sum as its total.
const uint64_t kBytes = 100 + 1000 + 80001 + 10;

std::string Work(const char* name) { return zktest::Env("ZK_TEST_WORK") + "/" + name; }


// Serves the resource under a new token with the given settings (s_file_config); its URL.
std::string Serve(const std::string& settings, bool tls = false) {
    static const bool written = zktest::WriteFileBytes(zktest::WinePath(Work("resource.bin")), kResource);
    EXPECT_TRUE(written);
    // The configuration goes to the plain listener even when the returned URL points at the TLS
    // one, so both must know the same tokens. settings is pasted in unescaped and has to be query
    // text already, such as "range=shifted&from=2". The etag decodes to "r1" with its quotes, as
    // the rows send it in If-Range.
    const std::string tok = Token("rs");
    EXPECT_EQ(ZK_OK, Get(Plain() + "/_file/" + tok + "?path=" + scripted::Encode(Work("resource.bin")) +
                         "&etag=%22r1%22" + (settings.empty() ? "" : "&" + settings))
                         .code);
    return (tls ? Tls() : Plain()) + "/file/" + tok + "/resource.bin";
}

// Expects a URL in the form Serve returns. The 6 is the length of "/file/":
// ".../file/abc/resource.bin" gives "abc".
std::string TokenOf(const std::string& url) {
    const size_t at = url.find("/file/") + 6;
    return url.substr(at, url.find('/', at) - at);
}

// Words come in a fixed order, each with a trailing space, so rows must spell them "bad " or
// "stopped ". A bit outside the three known ones becomes "other ", so an unexpected flag fails
// even a row that expects an empty string.
std::string Flags(uint32_t f) {
    std::string s;
    if (f & ZK_DLR_BAD_RANGE) s += "bad ";
    if (f & ZK_DLR_NOT_PARTIAL) s += "notpartial ";
    if (f & ZK_DLR_STOPPED) s += "stopped ";
    if (f & ~(ZK_DLR_BAD_RANGE | ZK_DLR_NOT_PARTIAL | ZK_DLR_STOPPED)) s += "other ";
    return s;
}

TEST(DownloadRanges, AnswersOfEveryKind) {
    // from=N is the zero-based request at which the odd answers start: from=1 lets the first range
    // through, giving 1 done and 2 requests. cuts=N is an offset in the resource, not in the
    // range: 80000 falls in the range that starts at 50000, so 30000 bytes of it are written, and
    // 1500 falls 500 bytes into the one that starts at 1000.
    struct Case {
        const char* name;
        std::string settings;
        bool tls;
        const char* if_range;
        int32_t rc;
        std::string flags;
        int32_t status;
        uint32_t done;     // ranges written in full
        uint64_t partial;  // bytes of the next one
        uint32_t connections;
        uint32_t requests;
    } cases[] = {
        {"one kept-alive connection", "", false, "\"r1\"", ZK_OK, "", 206, 4, 0, 1, 4},
        {"kept alive over TLS", "", true, "\"r1\"", ZK_OK, "", 206, 4, 0, 1, 4},
        {"closed after every answer", "close=1", false, "\"r1\"", ZK_OK, "", 206, 4, 0, 4, 4},
        {"closed after every answer, TLS", "close=1", true, "\"r1\"", ZK_OK, "", 206, 4, 0, 4, 4},
        {"Connection: close", "close=header", false, "\"r1\"", ZK_OK, "", 206, 4, 0, 4, 4},
        {"200 to a Range", "range=ignore&from=1", false, "\"r1\"", ZK_ERR_REQUEST, "notpartial ", 200, 1, 0, 1, 2},
        {"If-Range no longer matches", "", false, "\"r0\"", ZK_ERR_REQUEST, "notpartial ", 200, 0, 0, 1, 1},
        {"206 of another range", "range=shifted&from=2", false, "\"r1\"", ZK_ERR_REQUEST, "bad ", 206, 2, 0, 1, 3},
        {"wrong complete length", "range=length", false, "\"r1\"", ZK_ERR_REQUEST, "bad ", 206, 0, 0, 1, 1},
        {"Content-Length not the range's", "range=badcl&from=1", false, "\"r1\"", ZK_ERR_REQUEST, "bad ", 206, 1, 0,
         1, 2},
        {"gzip-encoded 206", "range=gzip", false, "\"r1\"", ZK_ERR_REQUEST, "bad ", 206, 0, 0, 1, 1},
        {"416", "range=416&from=3", false, "\"r1\"", 416, "", 416, 3, 0, 1, 4},
        {"dropped inside a range", "cuts=80000", false, "\"r1\"", ZK_ERR_BODY, "", 206, 2, 30000, 1, 3},
        {"dropped inside a range, TLS", "cuts=1500", true, "\"r1\"", ZK_ERR_BODY, "", 206, 1, 500, 1, 2},
    };
    const std::string target = Work("ranges.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), kLocal));
        const std::string url = Serve(c.settings, c.tls);
        RangesCall call(c.if_range, kSize);
        EXPECT_EQ(c.rc, call.Run(url, zktest::WinePathUtf8(target), kRanges));
        EXPECT_EQ(c.flags, Flags(call.res.flags));
        EXPECT_EQ(c.status, call.res.status);
        EXPECT_EQ(c.done, call.res.ranges_done);
        EXPECT_EQ(c.partial, call.res.partial);
        EXPECT_EQ(c.connections, call.res.connections);
        EXPECT_EQ(c.requests, call.res.requests);
        // Finished ranges plus the part of the cut one: for cuts=80000 that is 100 + 1000 + 30000
        // = 31100.
        uint64_t written = c.partial;
        for (uint32_t i = 0; i < c.done; ++i) written += kRanges[i].last - kRanges[i].first + 1;
        EXPECT_EQ(written, call.res.written);
        // Exactly the ranges' bytes at their offsets; everything else as it was.
        EXPECT_TRUE(Patched(kLocal, kResource, kRanges, c.done, c.partial) ==
                    zktest::ReadFileBytes(zktest::WinePath(target)));
        // Progress: (0, all ranges' bytes) first, then the bytes written after every write.
        ASSERT_FALSE(call.calls.empty());
        EXPECT_EQ(std::make_pair(uint64_t(0), kBytes), call.calls.front());
        EXPECT_EQ(written, call.calls.back().first);
        // Strictly less, so no byte count may be reported twice. A run that writes nothing has the
        // opening call alone and skips the loop.
        for (size_t i = 1; i < call.calls.size(); ++i) EXPECT_LT(call.calls[i - 1].first, call.calls[i].first);
        std::vector<uint32_t> done;
        for (uint32_t i = 0; i < c.done; ++i) done.push_back(i);
        EXPECT_EQ(done, call.done);
        // Every request on the wire: its range, the validator, no encoding.
        const std::string tok = TokenOf(url);
        // One index serves both the range and the recorded request, because each range takes one
        // request and none is repeated. The pattern ends with the blank line, so these three
        // headers must be the last in the head.
        for (uint32_t i = 0; i < c.requests; ++i) {
            const std::string head = RecordedHead(tok, static_cast<int>(i));
            EXPECT_NE(std::string::npos, head.find("\r\nRange: bytes=" + std::to_string(kRanges[i].first) + "-" +
                                                   std::to_string(kRanges[i].last) + "\r\nIf-Range: " + c.if_range +
                                                   "\r\nAccept-Encoding: identity\r\n\r\n"))
                << head;
            if (c.connections == 1) {
                EXPECT_EQ(RecordedConnection(tok, 0), RecordedConnection(tok, static_cast<int>(i)));
            }
        }
        // The index after the last request must be empty: a failed answer leads neither to a retry
        // nor to the remaining ranges.
        EXPECT_EQ("", RecordedHead(tok, static_cast<int>(c.requests)));
    }
}

TEST(DownloadRanges, CallerStops) {
    const std::string target = Work("stopped.bin");
    // stop_after counts progress calls from zero, call 0 being the one made before any request.
    // Call 1 follows the first range's 100 bytes, and by call 4 the third range is under way,
    // hence 2 done and 3 requests. SIZE_MAX and UINT32_MAX are never reached and so switch that
    // kind of stop off.
    struct Case {
        const char* name;
        size_t stop_after;       // progress call that stops
        uint32_t stop_at_range;  // range_done call that stops
        uint32_t done, requests;
    } cases[] = {
        {"progress before the first request", 0, UINT32_MAX, 0, 0},
        {"progress after the first range's write", 1, UINT32_MAX, 1, 1},
        {"progress inside the third range", 4, UINT32_MAX, 2, 3},
        {"range_done after the second range", SIZE_MAX, 1, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), kLocal));
        const std::string url = Serve("");
        RangesCall call("\"r1\"", kSize);
        call.stop_after = c.stop_after;
        call.stop_at_range = c.stop_at_range;
        EXPECT_EQ(ZK_ERR_BODY, call.Run(url, zktest::WinePathUtf8(target), kRanges));
        EXPECT_EQ("stopped ", Flags(call.res.flags));
        EXPECT_EQ(c.done, call.res.ranges_done);
        EXPECT_EQ(c.requests, call.res.requests);
        EXPECT_EQ(c.requests ? 206 : 0, call.res.status);
        // The call that stops is also the last one, so the count is its index plus one. The
        // SIZE_MAX row is left out because the sum would wrap to 0.
        if (c.stop_after != SIZE_MAX) {
            EXPECT_EQ(c.stop_after + 1, call.calls.size());
        }
        EXPECT_EQ(call.calls.back().first, call.res.written);
        EXPECT_TRUE(Patched(kLocal, kResource, kRanges, call.res.ranges_done, call.res.partial) ==
                    zktest::ReadFileBytes(zktest::WinePath(target)));
        EXPECT_EQ("", RecordedHead(TokenOf(url), static_cast<int>(c.requests)));
    }
}

TEST(DownloadRanges, ArgumentErrorsSendNothing) {
    const std::string target = Work("args-ranges.bin");
    const std::string missing = Work("no-such-ranges.bin");
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), "0123456789"));
    DeleteFileW(zktest::WinePath(missing).c_str());
    const std::string url = Serve("");
    const std::vector<zk_byte_range> two = {{0, 9}, {20, 29}};
    // last is inclusive, so {20, kSize} ends one byte past the resource, and {0, 20} and {20, 29}
    // share byte 20. Rows that leave out the trailing fields get a full-sized options struct and
    // no null arguments.
    struct Case {
        const char* name;
        std::vector<zk_byte_range> ranges;
        uint64_t total;
        const char* if_range;
        std::string save;
        uint32_t opt_size = sizeof(zk_ranges_options);
        bool null_url = false, null_save = false, null_ranges = false, null_options = false;
    } cases[] = {
        {"null url", two, kSize, "\"r1\"", target, sizeof(zk_ranges_options), true},
        {"null save_file", two, kSize, "\"r1\"", target, sizeof(zk_ranges_options), false, true},
        {"null ranges", two, kSize, "\"r1\"", target, sizeof(zk_ranges_options), false, false, true},
        {"null options", two, kSize, "\"r1\"", target, sizeof(zk_ranges_options), false, false, false, true},
        {"options too small", two, kSize, "\"r1\"", target, offsetof(zk_ranges_options, max_connections) - 1},
        {"no ranges", {}, kSize, "\"r1\"", target},
        {"not ascending", {{20, 29}, {0, 9}}, kSize, "\"r1\"", target},
        {"overlapping", {{0, 20}, {20, 29}}, kSize, "\"r1\"", target},
        {"first after last", {{9, 0}}, kSize, "\"r1\"", target},
        {"last at the total", {{0, 9}, {20, kSize}}, kSize, "\"r1\"", target},
        {"total 0", {{0, 0}}, 0, "\"r1\"", target},
        {"no validator", two, kSize, nullptr, target},
        {"empty validator", two, kSize, "", target},
        {"validator with a line break", two, kSize, "\"r1\"\r\nX: y", target},
        {"missing file", two, kSize, "\"r1\"", missing},
        {"a folder", two, kSize, "\"r1\"", zktest::Env("ZK_TEST_WORK")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RangesCall call(c.if_range, c.total);
        call.opt.struct_size = c.opt_size;
        call.res.flags = 0xFFFF;  // filled on every return but one
        call.res.status = 7;
        const std::string save = zktest::WinePathUtf8(c.save);
        // In the "null ranges" row the count still says 2, so the pointer itself has to be
        // checked.
        EXPECT_EQ(ZK_ERR_ARGUMENT,
                  zk_http_download_ranges(c.null_url ? nullptr : url.c_str(), c.null_save ? nullptr : save.c_str(),
                                          c.null_ranges ? nullptr : c.ranges.data(),
                                          static_cast<uint32_t>(c.ranges.size()),
                                          c.null_options ? nullptr : &call.opt, &call.res));
        EXPECT_EQ(0u, call.res.flags);
        EXPECT_EQ(0, call.res.status);
        EXPECT_EQ(sizeof(zk_ranges_result), call.res.struct_size);
        EXPECT_TRUE(call.calls.empty());
    }
    // A result smaller than its first version is left alone.
    RangesCall call("\"r1\"", kSize);
    // One byte short of the offset of most_connections. The call has to refuse without writing to
    // the struct, which is why 0xFFFF must still be there afterwards.
    call.res.struct_size = offsetof(zk_ranges_result, most_connections) - 1;
    call.res.flags = 0xFFFF;
    EXPECT_EQ(ZK_ERR_ARGUMENT, call.Run(url, zktest::WinePathUtf8(target), two));
    EXPECT_EQ(0xFFFFu, call.res.flags);
    // The rows above share this one URL, so a single lookup shows that none of them sent a
    // request.
    EXPECT_EQ("", RecordedHead(TokenOf(url)));
    EXPECT_EQ("0123456789", zktest::ReadFileBytes(zktest::WinePath(target)));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(zktest::WinePath(missing).c_str()));
    // The result is optional.
    call.opt.progress = nullptr;
    // The 10-byte file grows only to the end of the last range, 30 bytes, not to the total of
    // 200000. Bytes 10 to 19 lie in no range and read as zeros.
    EXPECT_EQ(ZK_OK, zk_http_download_ranges(url.c_str(), zktest::WinePathUtf8(target).c_str(), two.data(), 2,
                                             &call.opt, nullptr));
    EXPECT_EQ(kResource.substr(0, 10) + std::string(10, '\0') + kResource.substr(20, 10),
              zktest::ReadFileBytes(zktest::WinePath(target)));
}

}  // namespace
