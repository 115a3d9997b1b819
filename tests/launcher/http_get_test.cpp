// HttpGetString against the shared nginx fixture.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "http_get.h"
#include "test_env.h"

namespace {

// Each test writes files into the folder nginx serves and fetches them back by the same name, so
// both sides of a comparison come from the test itself.
class HttpGet : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = zktest::NginxPort();
        // A fatal failure in SetUp keeps the test body from running, so no request is built with a
        // port of 0.
        ASSERT_GT(port_, 0) << "nginx fixture not running";
        root_ = zktest::WinePath(zktest::Env("ZK_TEST_NGINX") + "/www/launcher_http");
        CreateDirectoryW(root_.c_str(), nullptr);
        CreateDirectoryW((root_ + L"\\listing").c_str(), nullptr);
    }
    void Serve(const std::wstring& name, const std::string& bytes) {
        // ASSERT here leaves only Serve; the calling test records the failure and carries on.
        ASSERT_TRUE(zktest::WriteFileBytes(root_ + L"\\" + name, bytes));
    }
    std::string Url(const std::string& path) const {
        return "https://localhost:" + std::to_string(port_) + "/launcher_http/" + path;
    }

    int port_ = 0;
    std::wstring root_;
};

TEST_F(HttpGet, OkBodiesComeBackWhole) {
    // The explicit length 6 keeps the embedded zeros; without it the string would end after "a".
    std::string binary("a\0b\0\0c", 6);
    // Brings the body to 70006 bytes, with a zero at least every seventh byte: i = 7 gives 0, i =
    // 8 gives 8.
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>(i % 7 == 0 ? 0 : i & 0xFF);
    const struct {
        const wchar_t* file;
        std::string body;
    } cases[] = {
        {L"update.json", R"({"Code":0,"Data":{"LatestVersion":"1.0.0.1"}})"},
        {L"empty.json", ""},
        {L"zeros.bin", binary},
    };
    for (const auto& c : cases) {
        Serve(c.file, c.body);
        std::string name(c.file, c.file + wcslen(c.file));
        SCOPED_TRACE(name);
        // Starts at -1 so that a result never written cannot pass for success.
        int32_t result = -1;
        const std::string body = HttpGetString(Url(name), result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(body.size(), c.body.size());
        EXPECT_TRUE(body == c.body);
    }
}

TEST_F(HttpGet, AnsiUrlIsSentAsUtf8) {
    // The byte E9 in the URL has to reach the server as C3 A9 to match this file name.
    Serve(L"caf\u00E9.txt", "accent");
    int32_t result = -1;
    EXPECT_EQ(HttpGetString(Url("caf\xE9.txt"), result), "accent");  // code page 1252
    EXPECT_EQ(result, 0);
}

TEST_F(HttpGet, ErrorStatusPassesThroughWithEmptyBody) {
    const struct {
        std::string path;
        int32_t status;
    } cases[] = {
        {"missing.json", 404},
        {"listing/", 403},      // a folder without an index
        {"broken.json", 500},  // a socket file, made by the launcher_http_files fixture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t result = -1;
        EXPECT_EQ(HttpGetString(Url(c.path), result), "");
        EXPECT_EQ(result, c.status);
    }
}

TEST_F(HttpGet, TransportFailureIsARequestError) {
    // Nothing listens on port 1; a bad URL is refused by the library before any request.
    int32_t result = -1;
    EXPECT_EQ(HttpGetString("https://127.0.0.1:1/update.json", result), "");
    EXPECT_EQ(result, 999);
    EXPECT_EQ(HttpGetString("not a url", result), "");
    // Any nonzero code will do here, while the failed connection must give exactly 999.
    EXPECT_NE(result, 0);
}

}  // namespace
