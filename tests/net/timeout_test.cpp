// Waiting limits: the shared connect deadline, the response-head limit and body silence.
// These take 30 to 60 seconds each by design.
#include <gtest/gtest.h>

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

}  // namespace
