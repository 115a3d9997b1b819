// zk_http_download_ranges against nginx as shipped: many ranges of a large file over one
// kept-alive TLS connection, and a resource that changed since its validator was taken.
#include <windows.h>

#include <gtest/gtest.h>

#include "net_test_util.h"

using namespace nettest;

namespace {

std::string Base() { return "https://localhost:" + std::to_string(zktest::NginxPort()); }
std::string Www(const std::string& rel) { return zktest::Env("ZK_TEST_NGINX") + "/www/" + rel; }
std::string Work(const char* name) { return zktest::Env("ZK_TEST_WORK") + "/" + name; }

TEST(NginxRanges, ManyRangesOneConnectionThenAChangedResource) {
    ASSERT_NE(0, zktest::NginxPort()) << "nginx fixture not running";
    const size_t size = 8 << 20;
    const std::string data = Pattern(size, 33);
    CreateDirectoryW(zktest::WinePath(Www("ranges")).c_str(), nullptr);
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(Www("ranges/pkg.bin")), data));
    const std::string url = Base() + "/ranges/pkg.bin";

    // The validator, as a caller gets it: from a first answer (here a one-byte resume).
    const std::string probe = Work("probe.bin");
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(probe), data.substr(0, size - 1)));
    ExCall ex;
    ex.opt.flags = ZK_DL_RANGE;
    ex.opt.offset = size - 1;
    ASSERT_EQ(ZK_OK, ex.Run(url, zktest::WinePathUtf8(probe)));
    ASSERT_EQ(206, ex.res.status);
    const std::string etag = ex.res.validator;
    ASSERT_EQ('"', etag.front());

    // 64 ranges of 1 byte to about 90 KiB, spread over the file, some touching.
    std::vector<zk_byte_range> ranges;
    uint64_t at = 17, bytes = 0;
    for (int i = 0; i < 64; ++i) {
        const uint64_t n = 1 + (uint64_t(i) * 7919u) % 90000u;
        ranges.push_back({at, at + n - 1});
        bytes += n;
        at += n + (i % 5 == 0 ? 0 : 40000 + (uint64_t(i) * 104729u) % 40000u);
    }
    ranges.push_back({size - 3, size - 1});
    bytes += 3;
    ASSERT_LT(ranges[ranges.size() - 2].last, size - 3);

    const std::string target = Work("sparse.bin");
    const std::string local(size, 'L');
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), local));
    RangesCall call(etag.c_str(), size);
    ASSERT_EQ(ZK_OK, call.Run(url, zktest::WinePathUtf8(target), ranges));
    EXPECT_EQ(206, call.res.status);
    EXPECT_EQ(0u, call.res.flags);
    EXPECT_EQ(ranges.size(), call.res.ranges_done);
    EXPECT_EQ(0u, call.res.partial);
    EXPECT_EQ(bytes, call.res.written);
    EXPECT_EQ(1u, call.res.connections);
    EXPECT_EQ(ranges.size(), call.res.requests);
    EXPECT_EQ(std::make_pair(uint64_t(0), bytes), call.calls.front());
    EXPECT_EQ(std::make_pair(bytes, bytes), call.calls.back());
    EXPECT_EQ(ranges.size(), call.done.size());
    EXPECT_TRUE(Patched(local, data, ranges, ranges.size(), 0) == zktest::ReadFileBytes(zktest::WinePath(target)));

    // A new build under the same name: nginx's ETag changes, If-Range no longer matches and the
    // whole file comes back, of which nothing is written.
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(Www("ranges/pkg.bin")), Pattern(size + 1, 34)));
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), local));
    RangesCall changed(etag.c_str(), size);
    EXPECT_EQ(ZK_ERR_REQUEST, changed.Run(url, zktest::WinePathUtf8(target), ranges));
    EXPECT_EQ(ZK_DLR_NOT_PARTIAL, changed.res.flags);
    EXPECT_EQ(200, changed.res.status);
    EXPECT_EQ(0u, changed.res.ranges_done);
    EXPECT_EQ(0u, changed.res.written);
    EXPECT_EQ(1u, changed.res.requests);
    EXPECT_EQ(1u, changed.calls.size());
    EXPECT_TRUE(local == zktest::ReadFileBytes(zktest::WinePath(target)));
}

}  // namespace
