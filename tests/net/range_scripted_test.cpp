// zk_http_download_ex against the scripted server: servers that answer ranges wrongly, bodies
// that stop early or run long, validators of every kind, and the caller's own limits.
#include <gtest/gtest.h>

#include "net_test_util.h"

using namespace nettest;

namespace {

// Feeds zk_http_download_ex scripted answers and checks what it makes of them: return code, flags,
// counts, validator, progress calls and the bytes left in the file. A table entry's query tells
// the server what to answer with, and the target file is rewritten before each such entry because
// the previous one may have changed it. Tokens made per request let RecordedHead fetch the head
// the server got, or an empty string if none arrived. kData is both the server's resource and the
// source of the partial files, so a correct resume reproduces it exactly.
const std::string kData = Pattern(1000, 3);  // the scripted "ranged" resource
const char kDate[] = "Tue, 15 Nov 1994 12:45:26 GMT";

std::string Work(const char* name) { return zktest::Env("ZK_TEST_WORK") + "/" + name; }

// Names the set flags in the order of the table below, joined by "|", so expected strings have to
// follow that order: ZK_DLR_COMPLETE | ZK_DLR_ETAG gives "etag|complete". No flags give an empty
// string, and a bit missing from the table is left out.
std::string Fmt(uint32_t flags) {
    std::string s;
    const std::pair<uint32_t, const char*> names[] = {
        {ZK_DLR_ETAG, "etag"},       {ZK_DLR_LAST_MODIFIED, "lm"}, {ZK_DLR_RESTARTED, "restarted"},
        {ZK_DLR_BAD_RANGE, "bad"},   {ZK_DLR_TOO_LARGE, "large"},  {ZK_DLR_STOPPED, "stopped"},
        {ZK_DLR_COMPLETE, "complete"}};
    for (const auto& n : names)
        if (flags & n.first) s += std::string(s.empty() ? "" : "|") + n.second;
    return s;
}

TEST(DownloadEx, ServersThatGetRangesWrong) {
    // A partial file: the resource's first 400 bytes, then a stale tail longer than the resource.
    const std::string local = kData.substr(0, 400) + std::string(1200, 'S');
    const std::string cr = "&cr=bytes+400-999/1000";
    struct Case {
        const char* name;
        std::string query;  // for /ranged/TOKEN
        uint32_t flags;     // request: ZK_DL_RANGE or 0
        const char* if_range;
        // 0 sets no limit. A known complete length counts as a whole: 999 refuses the 206 of 1000
        // though just 600 bytes would come. With a chunked 200 of unknown length, 700 bytes are
        // written before the call fails, while 1000 lets the body end normally.
        uint64_t max_size;
        // ZK_OK doesn't mean the file is whole: a 206 for bytes 400-499 succeeds after 100 bytes,
        // without "complete". An error doesn't mean nothing was written either: the 206 with 10
        // extra bytes stores its 600 and then fails.
        int32_t rc;
        int32_t status;
        std::string result_flags;
        int64_t written;    // -1: not fixed by the case
        // 0 where the answer gives no usable length: "*" in Content-Range, a chunked 200, or a 206
        // refused as a bad range.
        uint64_t total;
        // A weak ETag is passed over: Last-Modified takes its place, or the string stays empty if
        // there is none.
        std::string validator;
    } cases[] = {
        {"206 from the offset", "status=206&first=400&etag=%22v1%22" + cr, ZK_DL_RANGE, "\"v1\"", 0, ZK_OK, 206,
         "etag|complete", 600, 1000, "\"v1\""},
        {"206 with unknown length", "status=206&first=400&cr=bytes+400-999/*", ZK_DL_RANGE, nullptr, 0, ZK_OK, 206, "",
         600, 0, ""},
        {"206 covering part of the rest", "status=206&first=400&cl=100&cr=bytes+400-499/1000", ZK_DL_RANGE, nullptr, 0,
         ZK_OK, 206, "", 100, 1000, ""},
        {"206 at another start", "status=206&first=300&cr=bytes+300-999/1000", ZK_DL_RANGE, nullptr, 0,
         ZK_ERR_REQUEST, 206, "bad", 0, 0, ""},
        {"206 to a request without Range", "status=206&first=400" + cr, 0, nullptr, 0, ZK_ERR_REQUEST, 206, "bad", 0,
         0, ""},
        {"206 without Content-Range", "status=206&first=400", ZK_DL_RANGE, nullptr, 0, ZK_ERR_REQUEST, 206, "bad", 0,
         0, ""},
        {"206 with a malformed Content-Range", "status=206&first=400&cr=bytes+400-1000/1000", ZK_DL_RANGE, nullptr, 0,
         ZK_ERR_REQUEST, 206, "bad", 0, 0, ""},
        {"206 whose length is not the range's", "status=206&first=400&cl=500" + cr, ZK_DL_RANGE, nullptr, 0,
         ZK_ERR_REQUEST, 206, "bad", 0, 0, ""},
        {"206 running past its range", "status=206&first=400&chunked=1&extra=10" + cr, ZK_DL_RANGE, nullptr, 0,
         ZK_ERR_BODY, 206, "", 600, 1000, ""},
        {"206 cut mid-body", "status=206&first=400&cut=250" + cr, ZK_DL_RANGE, nullptr, 0, ZK_ERR_BODY, 206, "", 250,
         1000, ""},
        {"416", "status=416&cr=bytes+*/1000", ZK_DL_RANGE, nullptr, 0, 416, 416, "", 0, 1000, ""},
        {"200 ignoring Range", "status=200&etag=%22v2%22", ZK_DL_RANGE, "\"v1\"", 0, ZK_OK, 200,
         "etag|restarted|complete", 1000, 1000, "\"v2\""},
        {"200 without Range, at the offset", "status=200", 0, nullptr, 0, ZK_OK, 200, "", 1000, 1000, ""},
        {"weak ETag only", "status=200&etag=W/%22w1%22", ZK_DL_RANGE, nullptr, 0, ZK_OK, 200, "restarted|complete",
         1000, 1000, ""},
        {"weak ETag and Last-Modified", std::string("status=200&etag=W/%22w1%22&lm=") + kDate, ZK_DL_RANGE, nullptr, 0,
         ZK_OK, 200, "lm|restarted|complete", 1000, 1000, kDate},
        {"Last-Modified only", std::string("status=206&first=400&lm=") + kDate + cr, ZK_DL_RANGE, kDate, 0, ZK_OK, 206,
         "lm|complete", 600, 1000, kDate},
        {"declared size past the limit", "status=200", ZK_DL_RANGE, nullptr, 999, ZK_ERR_BODY, 200,
         "restarted|large", 0, 1000, ""},
        {"complete length past the limit", "status=206&first=400" + cr, ZK_DL_RANGE, nullptr, 999, ZK_ERR_BODY, 206,
         "large", 0, 1000, ""},
        {"body passing the limit", "status=200&chunked=1", ZK_DL_RANGE, nullptr, 700, ZK_ERR_BODY, 200,
         "restarted|large", 700, 0, ""},
        {"body ending at the limit", "status=200&chunked=1", ZK_DL_RANGE, nullptr, 1000, ZK_OK, 200,
         "restarted|complete", 1000, 0, ""},
    };
    const std::string target = Work("ranged.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), local));
        std::string tok = Token("rng");
        ExCall call;
        call.opt.flags = c.flags;
        // Set even when flags is 0. The offset then only places the body in the file, and no Range
        // is asked for.
        call.opt.offset = 400;
        call.opt.if_range = c.if_range;
        call.opt.max_size = c.max_size;
        const int32_t rc = call.Run(Plain() + "/ranged/" + tok + "?" + c.query, zktest::WinePathUtf8(target));
        EXPECT_EQ(c.rc, rc);
        EXPECT_EQ(c.status, call.res.status);
        EXPECT_EQ(c.result_flags, Fmt(call.res.flags));
        if (c.written >= 0) {
            EXPECT_EQ(uint64_t(c.written), call.res.written);
        }
        EXPECT_EQ(c.total, call.res.total);
        EXPECT_EQ(c.validator, std::string(call.res.validator));
        const std::string file = zktest::ReadFileBytes(zktest::WinePath(target));
        // No progress call means the answer was turned down from its head alone: a bad range, a
        // 416 or a declared size past the limit.
        if (call.calls.empty()) {
            // Decided before the file was opened: it is exactly as it was.
            EXPECT_EQ(local, file);
            EXPECT_EQ(0u, call.res.written);
            continue;
        }
        // The kept bytes (none after a restart), then exactly what was written; the first report
        // counts the kept bytes.
        const uint64_t start = (call.res.flags & ZK_DLR_RESTARTED) || !(c.flags & ZK_DL_RANGE) ? 0 : 400;
        // "200 without Range, at the offset" keeps 400 bytes and puts all 1000 after them: the
        // file ends with 1400 bytes and the last report is 1400. A 206 cut after 250 leaves 650.
        const std::string kept = (call.res.flags & ZK_DLR_RESTARTED) ? "" : local.substr(0, 400);
        const std::string body = kData.substr(c.flags & ZK_DL_RANGE ? start : 0, call.res.written);
        EXPECT_TRUE(file == kept + body) << file.size() << " bytes in the file";
        EXPECT_EQ(std::make_pair(uint64_t(kept.size()), call.res.total), call.calls.front());
        EXPECT_EQ(kept.size() + call.res.written, call.calls.back().first);
        if (call.res.status == 206) {
            EXPECT_EQ(400u, call.res.range_start);
        }
    }
}

TEST(DownloadEx, RequestHeadCarriesRangeAndIdentity) {
    const std::string target = Work("head.bin");
    // Ten bytes and an offset of ten: resuming right at the file's end is allowed.
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), kData.substr(0, 10)));
    std::string tok = Token("rhead");
    ExCall call;
    call.opt.flags = ZK_DL_RANGE;
    call.opt.offset = 10;
    call.opt.if_range = "\"abc\"";
    EXPECT_EQ(ZK_OK,
              call.Run(Plain() + "/ranged/" + tok + "?status=206&first=10&cr=bytes+10-999/1000", zktest::WinePathUtf8(target)));
    // The whole head is compared, so header order counts too. Identity is asked for because a
    // range of a gzip stream would count compressed bytes, which don't match offsets in the file.
    EXPECT_EQ("GET /ranged/" + tok + "?status=206&first=10&cr=bytes+10-999/1000 HTTP/1.1\r\nHost: 127.0.0.1:" +
                  std::to_string(ScriptedPort("plain")) +
                  "\r\nUser-Agent: zk_net/1.0\r\nAccept: */*\r\nRange: bytes=10-\r\nIf-Range: \"abc\"\r\n"
                  "Accept-Encoding: identity\r\n\r\n",
              RecordedHead(tok));
    EXPECT_TRUE(kData == zktest::ReadFileBytes(zktest::WinePath(target)));
    // Without Range: no If-Range either, whatever the options hold.
    tok = Token("rhead");
    // if_range still holds "abc" from the first call, which is what makes the missing header worth
    // checking.
    call.opt.flags = 0;
    call.opt.offset = 0;
    EXPECT_EQ(ZK_OK, call.Run(Plain() + "/ranged/" + tok, zktest::WinePathUtf8(target)));
    EXPECT_EQ(std::string::npos, RecordedHead(tok).find("Range")) << RecordedHead(tok);
    // A body the server gzips anyway is decoded, but gives no total and no validator.
    call.opt.flags = ZK_DL_RANGE;
    // A 200 counts as a restart even though the offset is 0 here.
    EXPECT_EQ(ZK_OK, call.Run(Plain() + "/gzip/" + Token("rgz"), zktest::WinePathUtf8(target)));
    EXPECT_EQ(0u, call.res.total);
    EXPECT_EQ("restarted|complete", Fmt(call.res.flags));
}

TEST(DownloadEx, ProgressStopsTheDownload) {
    const std::string target = Work("stop.bin");
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), "old"));
    const std::string big = Pattern(100000, 9);
    // The callback refuses the call with this index, so 0 ends the download at the first report,
    // after the old content is gone but before a body byte is written: the file is empty. 2 lets
    // two reports pass and refuses the third.
    for (size_t stop_after : {0, 2}) {
        ExCall call;
        call.stop_after = stop_after;
        EXPECT_EQ(ZK_ERR_BODY, call.Run(Plain() + "/big/" + Token("stop") + "?size=100000", zktest::WinePathUtf8(target)));
        EXPECT_EQ("stopped", Fmt(call.res.flags));
        EXPECT_EQ(stop_after + 1, call.calls.size());
        EXPECT_EQ(call.calls.back().first, call.res.written);
        EXPECT_TRUE(big.substr(0, call.res.written) == zktest::ReadFileBytes(zktest::WinePath(target)));
    }
}

TEST(DownloadEx, ArgumentErrorsSendNothing) {
    const std::string target = Work("args.bin");
    const std::string missing = Work("no-such-file.bin");
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), "0123456789"));
    // Removes a file left by an earlier run, which could make offset 1 valid.
    DeleteFileW(zktest::WinePath(missing).c_str());
    struct Case {
        const char* name;
        // Written into struct_size, while the structs themselves keep their real size.
        uint32_t opt_size, res_size;
        // The target has 10 bytes, so 11 is the first offset to fail.
        uint64_t offset;
        const char* if_range;
        std::string save;
        bool null_options;
    } cases[] = {
        {"no options", sizeof(zk_download_options), sizeof(zk_download_result), 0, nullptr, target, true},
        {"options too small", 8, sizeof(zk_download_result), 0, nullptr, target, false},
        {"result too small", sizeof(zk_download_options), 4, 0, nullptr, target, false},
        {"offset past the file's end", sizeof(zk_download_options), sizeof(zk_download_result), 11, nullptr, target,
         false},
        {"offset into a missing file", sizeof(zk_download_options), sizeof(zk_download_result), 1, nullptr, missing,
         false},
        {"validator with a line break", sizeof(zk_download_options), sizeof(zk_download_result), 0, "\"a\"\r\nX: y",
         target, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tok = Token("args");
        ExCall call;
        call.opt.struct_size = c.opt_size;
        call.res.struct_size = c.res_size;
        call.opt.offset = c.offset;
        call.opt.flags = ZK_DL_RANGE;
        call.opt.if_range = c.if_range;
        const std::string url = Plain() + "/ranged/" + tok;
        EXPECT_EQ(ZK_ERR_ARGUMENT, zk_http_download_ex(url.c_str(), zktest::WinePathUtf8(c.save).c_str(),
                                                       c.null_options ? nullptr : &call.opt, &call.res));
        EXPECT_EQ("", RecordedHead(tok));
        EXPECT_TRUE(call.calls.empty());
    }
    EXPECT_EQ("0123456789", zktest::ReadFileBytes(zktest::WinePath(target)));
    ExCall call;
    EXPECT_EQ(ZK_ERR_ARGUMENT, zk_http_download_ex(nullptr, zktest::WinePathUtf8(target).c_str(), &call.opt, nullptr));
    EXPECT_EQ(ZK_ERR_ARGUMENT, zk_http_download_ex(Plain().c_str(), nullptr, &call.opt, nullptr));
    // The result is optional.
    call.opt.progress = nullptr;
    EXPECT_EQ(ZK_OK, zk_http_download_ex((Plain() + "/ranged/" + Token("nores")).c_str(), zktest::WinePathUtf8(target).c_str(),
                                         &call.opt, nullptr));
    EXPECT_TRUE(kData == zktest::ReadFileBytes(zktest::WinePath(target)));
}

}  // namespace
