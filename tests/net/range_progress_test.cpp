// zk_http_download_ex fills its result as the call goes: what the answer's head says is there by
// the first progress call, before any body byte is written, so a caller can record the
// validator it will resume with (or stop) first.
#include <gtest/gtest.h>

#include "net_test_util.h"

using namespace nettest;

namespace {

// Checks when a download's result fields become valid. The test owns the zk_download_result and
// hands its address to both the call, which fills it, and Seen, so OnProgress can read it while
// the call is still running. The first callback takes a snapshot to compare with what the answer's
// head announced; later ones only check that both byte counters grow by the same amount.
struct Seen {
    zk_download_result* res = nullptr;
    std::string target;
    bool first = true;
    int32_t status = 0;
    uint32_t flags = 0;
    uint64_t total = 0, range_start = 0, written = 0, file_size = 0;
    std::string validator;
    uint64_t last_written = 0, last_in_file = 0;
    bool written_follows_file = true;
};

int32_t ZK_NET_CALL OnProgress(void* ctx, uint64_t in_file, uint64_t) {
    auto* s = static_cast<Seen*>(ctx);
    if (s->first) {
        s->first = false;
        s->status = s->res->status;
        s->flags = s->res->flags;
        s->total = s->res->total;
        s->range_start = s->res->range_start;
        s->written = s->res->written;
        s->validator = s->res->validator;
        // Reading from disk shows the kept bytes alone: 400 for a resume, 0 once a 200 has emptied
        // the file.
        s->file_size = zktest::ReadFileBytes(zktest::WinePath(s->target)).size();
    } else if (s->res->written - s->last_written != in_file - s->last_in_file) {
        // Steps are compared, not totals, since in_file includes the kept bytes: after a resume at
        // 400 it stays 400 ahead of written.
        s->written_follows_file = false;
    }
    s->last_written = s->res->written;
    s->last_in_file = in_file;
    return 0;
}

TEST(DownloadExResult, HeadIsThereByTheFirstProgressCall) {
    const std::string data = Pattern(1000, 3);
    const struct {
        const char* name;
        std::string query;
        uint32_t flags;
        int32_t status;
        uint32_t result_flags;
        uint64_t range_start;
        const char* validator;
        uint64_t kept;
    } cases[] = {
        {"200 from 0", "status=200&etag=%22v9%22", 0, 200, ZK_DLR_ETAG, 0, "\"v9\"", 0},
        {"206 after the kept bytes", "status=206&first=400&etag=%22v9%22&cr=bytes+400-999/1000", ZK_DL_RANGE, 206,
         ZK_DLR_ETAG, 400, "\"v9\"", 400},
        {"200 to a Range request", "status=200&lm=Tue,+15+Nov+1994+12:45:26+GMT", ZK_DL_RANGE, 200,
         ZK_DLR_LAST_MODIFIED | ZK_DLR_RESTARTED, 0, "Tue, 15 Nov 1994 12:45:26 GMT", 0},
    };
    const std::string target = zktest::Env("ZK_TEST_WORK") + "/inplace.bin";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), data.substr(0, 400)));
        zk_download_result res{};
        // Has to be set before the call, which rejects a size that is too small.
        res.struct_size = sizeof res;
        Seen seen;
        seen.res = &res;
        seen.target = target;
        zk_download_options opt{};
        opt.struct_size = sizeof opt;
        opt.flags = c.flags;
        opt.offset = c.flags ? 400 : 0;
        opt.context = &seen;
        opt.progress = &OnProgress;
        const std::string url = Plain() + "/ranged/" + Token("inplace") + "?" + c.query;
        ASSERT_EQ(ZK_OK, zk_http_download_ex(url.c_str(), zktest::WinePathUtf8(target).c_str(), &opt, &res));
        // Without a callback the snapshot would still hold its defaults.
        ASSERT_FALSE(seen.first);
        EXPECT_EQ(c.status, seen.status);
        // ZK_DLR_COMPLETE is not among the expected flags, as it can't be known until the body has
        // ended.
        EXPECT_EQ(c.result_flags, seen.flags);
        EXPECT_EQ(1000u, seen.total);
        EXPECT_EQ(c.range_start, seen.range_start);
        EXPECT_EQ(std::string(c.validator), seen.validator);
        EXPECT_EQ(0u, seen.written);
        EXPECT_EQ(c.kept, seen.file_size);  // nothing of the body yet
        EXPECT_TRUE(seen.written_follows_file);
        // 600 bytes after the 206 that kept 400, 1000 after either 200.
        EXPECT_EQ(1000u - c.kept, res.written);
        EXPECT_TRUE(zktest::ReadFileBytes(zktest::WinePath(target)) == data);
    }
}

}  // namespace
