// The request functions' log records, read back from the log file. This program runs from a
// folder of its own that holds the "test" marker, with ZK_NET set (Debug records as well).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net_test_util.h"
#include "zkbase/handles.h"

using namespace nettest;

namespace {

// Whole text of the newest log file of this process's folder.
std::string LogText() {
    const std::wstring dir = zktest::OwnFolder() + L"log\\";
    WIN32_FIND_DATAW fd;
    const zk::FindHandle h(FindFirstFileW((dir + L"zk_net-*.log").c_str(), &fd));
    if (!h) return {};
    std::wstring newest;
    do {
        if (newest.empty() || std::wstring(fd.cFileName) > newest) newest = fd.cFileName;
    } while (FindNextFileW(h.get(), &fd));
    return zktest::ReadFileBytes(dir + newest);
}

// Waits for the background writer to bring line into the file.
bool LogHas(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
        if (LogText().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

const std::string kPrefix = " INFO zk_net::http - ";

TEST(LogLines, GetRecords) {
    std::string url = Plain() + "/echo/" + Token("log") + "?body=%C3%A9t%C3%A9&ct=text/html;+charset=utf-8";
    ASSERT_EQ(ZK_OK, Get(url, {{"K1", "v1"}, {"Authorization", "Bearer hunter2"}}).code);
    EXPECT_TRUE(LogHas(kPrefix + "http get url:" + url + "\n"));
    EXPECT_TRUE(LogHas(kPrefix + "request head key:K1, value:v1\n"));
    EXPECT_TRUE(LogHas(kPrefix + "request head key:Authorization, value:***\n"));
    EXPECT_TRUE(LogHas(kPrefix + "http response url:" + url + ", body:\xC3\xA9t\xC3\xA9\n"));

    // Byte list for other types; application/JSON is not "json" (case-sensitive test).
    url = Plain() + "/echo/" + Token("log") + "?hex=0102ff&ct=application/octet-stream";
    ASSERT_EQ(ZK_OK, Get(url).code);
    EXPECT_TRUE(LogHas(kPrefix + "http response url:" + url + ", body:[1, 2, 255]\n"));
    url = Plain() + "/echo/" + Token("log") + "?body=%7B%7D&ct=application/JSON";
    ASSERT_EQ(ZK_OK, Get(url).code);
    EXPECT_TRUE(LogHas(kPrefix + "http response url:" + url + ", body:[123, 125]\n"));
    // Invalid UTF-8 in a JSON body: the caller gets the bytes, the log shows U+FFFD.
    url = Plain() + "/echo/" + Token("log") + "?hex=7bff7d&ct=application/json";
    Result r = Get(url);
    EXPECT_EQ(std::string("{\xff}"), r.body);
    EXPECT_TRUE(LogHas(kPrefix + "http response url:" + url + ", body:{\xEF\xBF\xBD}\n"));
    // No content type counts as text/plain.
    url = Plain() + "/echo/" + Token("log") + "?body=plain";
    ASSERT_EQ(ZK_OK, Get(url).code);
    EXPECT_TRUE(LogHas(kPrefix + "http response url:" + url + ", body:plain\n"));
}

TEST(LogLines, FailureRecordsAndMasking) {
    std::string url = Plain() + "/status/" + Token("log") + "?code=404";
    ASSERT_EQ(404, Get(url).code);
    EXPECT_TRUE(LogHas(kPrefix + "http response error. url:" + url + ", status:404\n"));

    std::string tok = Token("log");
    ASSERT_EQ(ZK_ERR_REQUEST, Get(Plain() + "/redir/" + tok + "?n=5").code);
    EXPECT_TRUE(LogHas(kPrefix + "http response error. unknown:"));
    EXPECT_TRUE(LogHas("reached max redirects (5)"));

    // The password of a URL never reaches the log.
    std::string secret_url = "http://user:s3cr3t@127.0.0.1:" + std::to_string(ScriptedPort("plain")) + "/echo/" +
                             Token("log");
    ASSERT_EQ(ZK_OK, Get(secret_url).code);
    EXPECT_TRUE(LogHas("http get url:http://user:***@127.0.0.1:"));
    EXPECT_EQ(std::string::npos, LogText().find("s3cr3t"));
    EXPECT_EQ(std::string::npos, LogText().find("hunter2"));
    EXPECT_EQ(std::string::npos, LogText().find("dXNlcjpzM2NyM3Q="));  // base64 of user:s3cr3t
    // A query parameter named like the header is URL text: the lines keep it whole.
    url = Plain() + "/echo/" + Token("log") + "?authorization=abc&x=1";
    ASSERT_EQ(ZK_OK, Get(url).code);
    EXPECT_TRUE(LogHas(kPrefix + "http get url:" + url + "\n"));
    EXPECT_TRUE(LogHas(kPrefix + "http response url:" + url + ", body:ok\n"));

    // Argument errors write nothing beyond what was reached.
    zk_http_header hs[3] = {{"L1", "a"}, {"L2", "b"}, {"L3", nullptr}};
    uint8_t* p = nullptr;
    size_t n = 0;
    EXPECT_EQ(ZK_ERR_ARGUMENT, zk_http_get((Plain() + "/echo/argcheck").c_str(), hs, 3, &p, &n));
    EXPECT_TRUE(LogHas(kPrefix + "request head key:L2, value:b\n"));
    EXPECT_EQ(std::string::npos, LogText().find("key:L3"));
}

TEST(LogLines, DownloadAndDebugRecords) {
    std::string target = zktest::Env("ZK_TEST_WORK") + "/logdl.bin";
    std::string url = Tls() + "/big/" + Token("log") + "?size=1000";
    ASSERT_EQ(ZK_OK, zk_http_download(url.c_str(), zktest::WinePathUtf8(target).c_str(), nullptr, nullptr));
    EXPECT_TRUE(LogHas(kPrefix + "http download call url:" + url + ", save_file:" + zktest::WinePathUtf8(target) + "\n"));
    // The resumable download writes the same line with its offset, password masked.
    ExCall call;
    call.opt.flags = ZK_DL_RANGE;
    call.opt.offset = 1000;
    url = "https://u:pw@localhost:" + std::to_string(ScriptedPort("tls")) + "/ranged/" + Token("log") +
          "?size=1200&status=206&first=1000&cr=bytes+1000-1199/1200";
    ASSERT_EQ(ZK_OK, call.Run(url, zktest::WinePathUtf8(target)));
    EXPECT_TRUE(LogHas(kPrefix + "http download call url:https://u:***@" + url.substr(url.find('@') + 1) +
                       ", save_file:" + zktest::WinePathUtf8(target) + ", offset:1000\n"));
    // Parts of one resource: one line per call with the number of ranges and their bytes.
    RangesCall ranges("\"v\"", 1200);
    url = "https://u:pw@localhost:" + std::to_string(ScriptedPort("tls")) + "/ranged/" + Token("log") +
          "?size=1200&status=206&first=1000&cr=bytes+1000-1199/1200";
    ASSERT_EQ(ZK_OK, ranges.Run(url, zktest::WinePathUtf8(target), {{1000, 1199}}));
    EXPECT_TRUE(LogHas(kPrefix + "http ranges call url:https://u:***@" + url.substr(url.find('@') + 1) +
                       ", save_file:" + zktest::WinePathUtf8(target) + ", ranges:1, bytes:200\n"));
    // ZK_NET is set: the client and TLS layer describe the connection, request and response.
    EXPECT_TRUE(LogHas(" DEBUG zk_net::tls - TLS handshake with localhost done: TLSv1.3"));
    EXPECT_TRUE(LogHas(" DEBUG zk_net::client - request head: GET /big/"));
    EXPECT_TRUE(LogHas(" DEBUG zk_net::client - response head: HTTP/1.1 200"));
    // A failed handshake is a warning of the TLS layer, with file and line.
    ASSERT_EQ(ZK_ERR_REQUEST, Get(Tls("untrusted") + "/echo/x").code);
    EXPECT_TRUE(LogHas(" WARN zk_net::tls - TLS handshake with localhost failed: certificate verify failed"));
    EXPECT_TRUE(LogHas("  tls.cpp:"));
}

}  // namespace
