// Waiting limits: the shared connect deadline, the response-head limit and body silence.
// These take 30 to 60 seconds each by design. And the caller's stop, which ends those waits at
// once.
#include <gtest/gtest.h>

#include <thread>

#include "net_test_util.h"

using namespace nettest;

namespace {

double Seconds(ULONGLONG since) { return (GetTickCount64() - since) / 1000.0; }

TEST(Timeouts, UnansweredConnectFailsWithinThirtySeconds) {
    ULONGLONG t0 = GetTickCount64();
    EXPECT_EQ(ZK_ERR_REQUEST, Get("http://127.0.0.1:" + std::to_string(ScriptedPort("blackhole")) + "/").code);
    double s = Seconds(t0);
    EXPECT_GE(s, 29.0);
    EXPECT_LE(s, 36.0);
}

TEST(Timeouts, RefusedConnectFailsAtOnce) {
    // Nothing listens on port 1; the .invalid name never resolves.
    ULONGLONG t0 = GetTickCount64();
    EXPECT_EQ(ZK_ERR_REQUEST, Get("http://127.0.0.1:1/").code);
    EXPECT_EQ(ZK_ERR_REQUEST, Get("http://no-such-host.invalid/").code);
    EXPECT_LE(Seconds(t0), 10.0);
}

TEST(Timeouts, ServerSilentBeforeHeadIsRequestError) {
    ULONGLONG t0 = GetTickCount64();
    EXPECT_EQ(ZK_ERR_REQUEST, Get(Plain() + "/stall/" + Token("h") + "?secs=45").code);
    double s = Seconds(t0);
    EXPECT_GE(s, 29.0);
    EXPECT_LE(s, 40.0);
}

TEST(Timeouts, ServerSilentInBodyIsBodyError) {
    std::string target = zktest::Env("ZK_TEST_WORK") + "/stall.bin";
    ULONGLONG t0 = GetTickCount64();
    EXPECT_EQ(ZK_ERR_BODY, zk_http_download((Tls() + "/stall/" + Token("b") + "?after=head&secs=75").c_str(),
                                            zktest::WinePathUtf8(target).c_str(), nullptr, nullptr));
    double s = Seconds(t0);
    EXPECT_GE(s, 59.0);
    EXPECT_LE(s, 70.0);
    EXPECT_EQ("0123456789", zktest::ReadFileBytes(zktest::WinePath(target)));
}

// A stop set while no byte of an answer has come (so the progress function is never called):
// a connect nobody answers, a handshake that never completes, a head that never comes; over one
// connection and over several, for a download and for byte ranges. Each ends within moments
// instead of after 30 s.
TEST(Timeouts, StopEndsAConnectionNotYetAnswered) {
    const std::string target = zktest::WinePathUtf8(zktest::Env("ZK_TEST_WORK") + "/stopped.bin");
    const struct {
        const char* name;
        std::string url;
    } cases[] = {
        {"a connect never answered", "http://127.0.0.1:" + std::to_string(ScriptedPort("blackhole")) + "/x"},
        {"a handshake never completed", "https://127.0.0.1:" + std::to_string(ScriptedPort("plain")) + "/x"},
        {"a head never sent", Tls() + "/stall/" + Token("stop") + "?secs=40"},
    };
    for (const auto& c : cases) {
        for (const uint32_t flags : {0u, static_cast<uint32_t>(ZK_DL_SEGMENTS)}) {
            SCOPED_TRACE(std::string(c.name) + (flags ? ", several connections" : ", one connection"));
            const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ASSERT_TRUE(stop);
            zk_download_options opt{};
            opt.struct_size = sizeof opt;
            opt.flags = flags;
            opt.stop_event = stop;
            zk_download_result res{};
            res.struct_size = sizeof res;
            int32_t rc = ZK_OK;
            std::thread call([&] { rc = zk_http_download_ex(c.url.c_str(), target.c_str(), &opt, &res); });
            Sleep(500);
            const ULONGLONG t0 = GetTickCount64();
            SetEvent(stop);
            call.join();
            CloseHandle(stop);
            EXPECT_LE(Seconds(t0), 3.0);
            EXPECT_NE(rc, ZK_OK);
            EXPECT_TRUE(res.flags & ZK_DLR_STOPPED) << res.flags;
        }
        // Byte ranges of a resource, over one connection and over several.
        for (const uint32_t connections : {1u, 8u}) {
            SCOPED_TRACE(std::string(c.name) + ", ranges over " + std::to_string(connections));
            ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(zktest::Env("ZK_TEST_WORK") + "/stopped.bin"),
                                               std::string(64, '\0')));
            const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ASSERT_TRUE(stop);
            const zk_byte_range ranges[] = {{0, 9}, {32, 63}};
            zk_ranges_options opt{};
            opt.struct_size = sizeof opt;
            opt.if_range = "\"v1\"";
            opt.total = 64;
            opt.max_connections = connections;
            opt.stop_event = stop;
            zk_ranges_result res{};
            res.struct_size = sizeof res;
            int32_t rc = ZK_OK;
            std::thread call([&] { rc = zk_http_download_ranges(c.url.c_str(), target.c_str(), ranges, 2, &opt, &res); });
            Sleep(500);
            const ULONGLONG t0 = GetTickCount64();
            SetEvent(stop);
            call.join();
            CloseHandle(stop);
            EXPECT_LE(Seconds(t0), 3.0);
            EXPECT_NE(rc, ZK_OK);
            EXPECT_TRUE(res.flags & ZK_DLR_STOPPED) << res.flags;
        }
    }
}

}  // namespace
