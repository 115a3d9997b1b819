// zk_http_get and zk_http_download against a real nginx over HTTPS.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "test_env.h"
#include "zk_net.h"

namespace {

std::string Www() { return zktest::Env("ZK_TEST_NGINX") + "/www"; }

std::string BaseUrl() { return "https://localhost:" + std::to_string(zktest::NginxPort()); }

using nettest::Pattern;
using nettest::Progress;

void Publish(const std::string& rel, const std::string& data) {
    std::string dir = Www() + "/" + rel.substr(0, rel.rfind('/'));
    CreateDirectoryW(zktest::WinePath(dir).c_str(), nullptr);
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(Www() + "/" + rel), data));
}

struct Body {
    uint8_t* p = nullptr;
    size_t n = 0;
    ~Body() { zk_free_buffer(p); }
    std::string str() const { return std::string(reinterpret_cast<const char*>(p), n); }
};

class NginxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(0, zktest::NginxPort()) << "nginx fixture not running"; }
};

TEST_F(NginxTest, GetReturnsExactBodyPlainGzipAndChunked) {
    std::string text = "{\"Code\":0,\"LatestVersion\":\"1.0.0.1\"}\n";
    std::string big = Pattern(300000, 1) + std::string(200000, 'a');
    Publish("get/update.json", text);
    Publish("gzip/big.bin", big);
    Publish("chunked/big.txt", big);
    struct Case {
        std::string path;
        const std::string* want;
    } cases[] = {{"/get/update.json", &text}, {"/gzip/big.bin", &big}, {"/chunked/big.txt", &big}};
    for (const auto& c : cases) {
        Body b;
        ASSERT_EQ(ZK_OK, zk_http_get((BaseUrl() + c.path).c_str(), nullptr, 0, &b.p, &b.n)) << c.path;
        EXPECT_EQ(*c.want, b.str()) << c.path;
    }
}

TEST_F(NginxTest, CallsOnSeveralThreadsAtOnce) {
    std::string data = Pattern(1 << 20, 11);
    Publish("gzip/mt.bin", data);
    std::vector<int32_t> results(6, -1);
    std::vector<std::string> bodies(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            Body b;
            results[i] = zk_http_get((BaseUrl() + "/gzip/mt.bin").c_str(), nullptr, 0, &b.p, &b.n);
            if (results[i] == ZK_OK) bodies[i] = b.str();
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(ZK_OK, results[i]);
        EXPECT_TRUE(bodies[i] == data) << i;
    }
}

TEST_F(NginxTest, ErrorStatusLeavesOutputsUntouched) {
    uint8_t* p = reinterpret_cast<uint8_t*>(0x55);
    size_t n = 7;
    EXPECT_EQ(404, zk_http_get((BaseUrl() + "/missing.json").c_str(), nullptr, 0, &p, &n));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(0x55), p);
    EXPECT_EQ(7u, n);
}

TEST_F(NginxTest, EmptyFileGivesFreeableEmptyBuffer) {
    Publish("get/empty.txt", "");
    Body b;
    ASSERT_EQ(ZK_OK, zk_http_get((BaseUrl() + "/get/empty.txt").c_str(), nullptr, 0, &b.p, &b.n));
    EXPECT_EQ(0u, b.n);
    EXPECT_NE(nullptr, b.p);
}

std::string WorkFile(const char* name) { return zktest::Env("ZK_TEST_WORK") + "/" + name; }

TEST_F(NginxTest, DownloadWithKnownTotalReportsEveryWriteAndTruncates) {
    std::string data = Pattern(20000, 7);
    Publish("dl/twenty.bin", data);
    std::string target = WorkFile("twenty.bin");
    // An older, longer file must not keep its tail.
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), std::string(50000, 'x')));
    Progress pr;
    ASSERT_EQ(ZK_OK, zk_http_download((BaseUrl() + "/dl/twenty.bin").c_str(), zktest::WinePathUtf8(target).c_str(), &pr,
                                      &Progress::Fn));
    EXPECT_EQ(data, zktest::ReadFileBytes(zktest::WinePath(target)));
    ASSERT_GE(pr.calls.size(), 2u);
    EXPECT_EQ(std::make_pair(uint64_t(0), uint64_t(20000)), pr.calls.front());
    EXPECT_EQ(std::make_pair(uint64_t(20000), uint64_t(20000)), pr.calls.back());
    for (size_t i = 1; i < pr.calls.size(); ++i) {
        EXPECT_GT(pr.calls[i].first, pr.calls[i - 1].first);
        EXPECT_LE(pr.calls[i].first - pr.calls[i - 1].first, 8192u);
        EXPECT_EQ(20000u, pr.calls[i].second);
    }
}

TEST_F(NginxTest, DownloadLargePlainGzipAndChunked) {
    std::string data = Pattern(3 << 20, 3) + std::string(1 << 20, 'z');
    Publish("dl/large.bin", data);
    Publish("gzip/large.bin", data);
    Publish("chunked/large.bin", data);
    const uint64_t size = data.size();
    for (const char* path : {"/dl/large.bin", "/gzip/large.bin", "/chunked/large.bin"}) {
        std::string target = WorkFile("large.bin");
        Progress pr;
        ASSERT_EQ(ZK_OK, zk_http_download((BaseUrl() + path).c_str(), zktest::WinePathUtf8(target).c_str(), &pr, &Progress::Fn))
            << path;
        EXPECT_TRUE(data == zktest::ReadFileBytes(zktest::WinePath(target))) << path;
        if (std::string(path) == "/dl/large.bin") {
            // Known total: one call per accepted write, ending at the full size.
            ASSERT_GE(pr.calls.size(), size / 8192 + 1);
            EXPECT_EQ(std::make_pair(uint64_t(0), size), pr.calls.front());
            EXPECT_EQ(std::make_pair(size, size), pr.calls.back());
        } else {
            // Compressed and streamed without a length: the total is unknown, one call only.
            ASSERT_EQ(1u, pr.calls.size()) << path;
            EXPECT_EQ(std::make_pair(uint64_t(0), uint64_t(0)), pr.calls[0]);
        }
        DeleteFileW(zktest::WinePath(target).c_str());
    }
}

TEST_F(NginxTest, Download404CreatesNoFile) {
    std::string target = WorkFile("never.bin");
    DeleteFileW(zktest::WinePath(target).c_str());
    Progress pr;
    EXPECT_EQ(404, zk_http_download((BaseUrl() + "/nope.bin").c_str(), zktest::WinePathUtf8(target).c_str(), &pr, &Progress::Fn));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(zktest::WinePath(target).c_str()));
    EXPECT_TRUE(pr.calls.empty());
}

TEST_F(NginxTest, DownloadIntoMissingFolderIsRequestError) {
    Publish("dl/small.bin", "abc");
    std::string target = WorkFile("no-such-dir/x.bin");
    EXPECT_EQ(ZK_ERR_REQUEST, zk_http_download((BaseUrl() + "/dl/small.bin").c_str(), zktest::WinePathUtf8(target).c_str(),
                                               nullptr, nullptr));
}

}  // namespace
