// zk_http_download_ex against nginx as shipped: strong ETags for static files, If-Range by ETag
// or by date, a mismatch answered with the whole file, 416 past the end.
#include <windows.h>

#include <gtest/gtest.h>

#include "net_test_util.h"

using namespace nettest;

namespace {

// Puts a file where nginx serves it, downloads it fresh over TLS to collect its two validators,
// then runs a table of resume cases that use them, so the first loop has to come before the table.
// Each round writes the target to a known state, calls zk_http_download_ex through ExCall, and
// compares the return code, the result, the progress calls and the file left on disk.
std::string Base() { return "https://localhost:" + std::to_string(zktest::NginxPort()); }
// Maps a name to the directory nginx serves as its root: Www("range/res.bin") is fetched as Base()
// + "/range/res.bin".
std::string Www(const std::string& rel) { return zktest::Env("ZK_TEST_NGINX") + "/www/" + rel; }
std::string Work(const char* name) { return zktest::Env("ZK_TEST_WORK") + "/" + name; }

TEST(NginxDownloadEx, ResumeByEtagOrDateAndRestartOnMismatch) {
    ASSERT_NE(0, zktest::NginxPort()) << "nginx fixture not running";
    const std::string data = Pattern(300000, 21);
    // The result is ignored because the directory may be there from an earlier run; if it can't be
    // made, the write below fails.
    CreateDirectoryW(zktest::WinePath(Www("range")).c_str(), nullptr);
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(Www("range/res.bin")), data));
    const std::string target = Work("resumed.bin");

    // Fresh downloads give the validators: nginx's strong ETag, or only Last-Modified.
    std::string etag, date;
    // *prefix is the terminating zero for "", so the ETag is expected and stored on the first
    // round and the date on the second.
    for (const char* prefix : {"", "/noetag"}) {
        ExCall call;
        ASSERT_EQ(ZK_OK, call.Run(Base() + prefix + "/range/res.bin", zktest::WinePathUtf8(target)));
        EXPECT_EQ(200, call.res.status);
        EXPECT_EQ(300000u, call.res.total);
        EXPECT_TRUE(data == zktest::ReadFileBytes(zktest::WinePath(target)));
        EXPECT_EQ((*prefix ? ZK_DLR_LAST_MODIFIED : ZK_DLR_ETAG) | ZK_DLR_COMPLETE, call.res.flags) << prefix;
        (*prefix ? date : etag) = call.res.validator;
    }
    ASSERT_EQ('"', etag.front());
    ASSERT_NE(std::string::npos, date.find(" GMT"));

    // 105000 bytes: a good start and a stale tail, so resuming at 100000 has to overwrite what
    // follows.
    const std::string partial = data.substr(0, 100000) + std::string(5000, 'S');
    // The first 100000 bytes are wrong here, so a resume instead of a restart would leave a file
    // that differs from data.
    const std::string garbage = std::string(100000, 'g') + std::string(5000, 'S');
    struct Case {
        const char* name;
        std::string path;
        std::string local;   // the file before the call
        uint64_t offset;
        // Empty is passed as "", not null, and acts as no If-Range.
        std::string if_range;
        // 0 sets no limit. 299999 refuses the 206 because the complete length of 300000 counts,
        // not the 200000 bytes still to come.
        uint64_t max_size;
        int32_t rc;
        int32_t status;
        uint32_t flags;
        std::string file;    // the file after the call
    } cases[] = {
        {"If-Range by ETag", "/range/res.bin", partial, 100000, etag, 0, ZK_OK, 206,
         ZK_DLR_ETAG | ZK_DLR_COMPLETE, data},
        {"If-Range by date", "/noetag/range/res.bin", partial, 100000, date, 0, ZK_OK, 206,
         ZK_DLR_LAST_MODIFIED | ZK_DLR_COMPLETE, data},
        {"Range alone", "/range/res.bin", partial, 100000, "", 0, ZK_OK, 206, ZK_DLR_ETAG | ZK_DLR_COMPLETE, data},
        {"ETag no longer matches", "/range/res.bin", garbage, 100000, "\"5f00-1\"", 0, ZK_OK, 200,
         ZK_DLR_ETAG | ZK_DLR_RESTARTED | ZK_DLR_COMPLETE, data},
        {"weak ETag never matches", "/range/res.bin", garbage, 100000, "W/" + etag, 0, ZK_OK, 200,
         ZK_DLR_ETAG | ZK_DLR_RESTARTED | ZK_DLR_COMPLETE, data},
        {"date no longer matches", "/noetag/range/res.bin", garbage, 100000, "Mon, 01 Jan 2001 00:00:00 GMT", 0, ZK_OK,
         200, ZK_DLR_LAST_MODIFIED | ZK_DLR_RESTARTED | ZK_DLR_COMPLETE, data},
        {"already complete", "/range/res.bin", data, 300000, etag, 0, 416, 416, 0, data},
        {"larger than allowed", "/range/res.bin", partial, 100000, etag, 299999, ZK_ERR_BODY, 206, ZK_DLR_ETAG |
         ZK_DLR_TOO_LARGE, partial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), c.local));
        ExCall call;
        call.opt.flags = ZK_DL_RANGE;
        call.opt.offset = c.offset;
        call.opt.if_range = c.if_range.c_str();
        call.opt.max_size = c.max_size;
        EXPECT_EQ(c.rc, call.Run(Base() + c.path, zktest::WinePathUtf8(target)));
        EXPECT_EQ(c.status, call.res.status);
        EXPECT_EQ(c.flags, call.res.flags);
        EXPECT_EQ(300000u, call.res.total);
        EXPECT_TRUE(c.file == zktest::ReadFileBytes(zktest::WinePath(target)));
        if (c.rc != ZK_OK) continue;
        // A 206 from 100000 writes 200000 bytes and first reports (100000, 300000); a 200 writes
        // 300000 and starts at (0, 300000).
        const uint64_t start = c.status == 206 ? c.offset : 0;
        EXPECT_EQ(300000u - start, call.res.written);
        ASSERT_FALSE(call.calls.empty());
        EXPECT_EQ(std::make_pair(start, uint64_t(300000)), call.calls.front());
        EXPECT_EQ(std::make_pair(uint64_t(300000), uint64_t(300000)), call.calls.back());
        if (c.status == 206) {
            EXPECT_EQ(c.offset, call.res.range_start);
            EXPECT_EQ(299999u, call.res.range_end);
            EXPECT_EQ(300000u, call.res.range_length);
        }
    }
}

}  // namespace
