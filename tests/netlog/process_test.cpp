// Logging of whole processes: the probe program runs with zk_net.dll from folders of its own,
// with and without a "test" entry, under chosen environment variables.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "test_env.h"
#include "zkbase/text.h"

namespace {

std::wstring Work() { return zktest::WinePath(zktest::Env("ZK_TEST_WORK")); }

// A fresh folder holding the probe and zk_net.dll.
std::wstring Install(const std::wstring& name) {
    std::wstring dir = Work() + L"\\" + name;
    SHFILEOPSTRUCTW op{};
    std::wstring from = dir + L'\0';
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
    CreateDirectoryW(dir.c_str(), nullptr);
    for (const wchar_t* f : {L"netlog_probe.exe", L"zk_net.dll"})
        CopyFileW((zktest::OwnFolder() + f).c_str(), (dir + L"\\" + f).c_str(), FALSE);
    return dir;
}

// Environment block of this process with ZK_NET removed and `extra` added.
std::wstring EnvironmentWith(const std::map<std::wstring, std::wstring>& extra) {
    std::wstring block;
    wchar_t* env = GetEnvironmentStringsW();
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
        std::wstring entry(p);
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        if (_wcsicmp(name.c_str(), L"ZK_NET") == 0) continue;
        block += entry + L'\0';
    }
    FreeEnvironmentStringsW(env);
    for (const auto& kv : extra) block += kv.first + L"=" + kv.second + L'\0';
    block += L'\0';
    return block;
}

struct Probe {
    HANDLE process = nullptr;
    int Wait() {
        if (!process) return -1;
        if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        process = nullptr;
        return static_cast<int>(code);
    }
    ~Probe() { Wait(); }
};

void Start(Probe& probe, const std::wstring& dir, const std::string& url,
           const std::map<std::wstring, std::wstring>& env = {}) {
    std::wstring exe = dir + L"\\netlog_probe.exe";
    std::wstring cmd = L"\"" + exe + L"\" \"" + zk::WideFromUtf8Lossy(url) + L"\"";
    std::wstring block = EnvironmentWith(env);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, &block[0], dir.c_str(), &si, &pi))
        << GetLastError();
    CloseHandle(pi.hThread);
    probe.process = pi.hProcess;
}

int RunProbe(const std::wstring& dir, const std::string& url,
        const std::map<std::wstring, std::wstring>& env = {}) {
    Probe p;
    Start(p, dir, url, env);
    return p.Wait();
}

std::vector<std::wstring> Entries(const std::wstring& dir) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) out.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t eol; (eol = text.find('\n', start)) != std::string::npos; start = eol + 1)
        out.push_back(text.substr(start, eol - start));
    EXPECT_EQ(text.size(), start) << "last line not terminated";
    return out;
}

// Seconds since 1970 of a "YYYY-MM-DD HH:MM:SS" column read as UTC, or -1.
long long ColumnSeconds(const std::string& line) {
    int Y, M, D, h, m, s;
    if (line.size() < 20 || line[19] != ' ' ||
        std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &Y, &M, &D, &h, &m, &s) != 6)
        return -1;
    std::tm tm{};
    tm.tm_year = Y - 1900;
    tm.tm_mon = M - 1;
    tm.tm_mday = D;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return static_cast<long long>(_mkgmtime(&tm));
}

class NetLogProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::wstring www = zktest::WinePath(zktest::Env("ZK_TEST_NGINX") + "/www/netlog");
        CreateDirectoryW(www.c_str(), nullptr);
        zktest::WriteFileBytes(www + L"\\hello.txt", "hello from nginx");
    }
    // Credentials in the URL: the log must only ever show them masked.
    std::string Url() const {
        return "https://zkuser:s3cret-pw@127.0.0.1:" + std::to_string(zktest::NginxPort()) +
               "/netlog/hello.txt";
    }
    std::string MaskedUrl() const {
        return "https://zkuser:***@127.0.0.1:" + std::to_string(zktest::NginxPort()) +
               "/netlog/hello.txt";
    }
    // The one log file of `dir`: its name's seconds and its text.
    bool OneLog(const std::wstring& dir, long long& secs, std::string& text) {
        std::vector<std::wstring> files = Entries(dir + L"\\log");
        EXPECT_EQ(1u, files.size());
        if (files.size() != 1) return false;
        EXPECT_EQ(1, swscanf(files[0].c_str(), L"zk_net-%lld.log", &secs)) << files[0];
        EXPECT_EQ(L"zk_net-" + std::to_wstring(secs) + L".log", files[0]);
        text = zktest::ReadFileBytes(dir + L"\\log\\" + files[0]);
        return true;
    }
};

}  // namespace

TEST_F(NetLogProcess, NoMarkerNoLog) {
    std::wstring dir = Install(L"nomarker");
    ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\test.txt", "not the marker"));
    EXPECT_EQ(0, RunProbe(dir, Url()));
    EXPECT_EQ(999, RunProbe(dir, "http://127.0.0.1:1/", {{L"ZK_NET", L"1"}}));
    EXPECT_FALSE(Exists(dir + L"\\log"));
}

TEST_F(NetLogProcess, MarkerFileGivesInfoLog) {
    std::wstring dir = Install(L"markerfile");
    ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\test", ""));
    long long before = static_cast<long long>(std::time(nullptr));
    EXPECT_EQ(0, RunProbe(dir, Url()));
    long long after = static_cast<long long>(std::time(nullptr));

    long long secs = 0;
    std::string text;
    ASSERT_TRUE(OneLog(dir, secs, text));
    EXPECT_GE(secs, before);
    EXPECT_LE(secs, after);
    EXPECT_EQ(std::string::npos, text.find('\r'));
    std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 3u) << text;
    EXPECT_GE(ColumnSeconds(lines[0]), 0) << lines[0];
    EXPECT_EQ(" INFO zk_net - process path:" + zktest::Utf8(dir + L"\\netlog_probe.exe"), lines[0].substr(19));
    EXPECT_EQ(" INFO zk_net::http - http get url:" + MaskedUrl(), lines[1].substr(19));
    EXPECT_EQ(" INFO zk_net::http - http response url:" + MaskedUrl() + ", body:hello from nginx",
              lines[2].substr(19));
    EXPECT_EQ(std::string::npos, text.find(" DEBUG ")) << "Debug needs ZK_NET";
    EXPECT_EQ(std::string::npos, text.find("s3cret")) << "password in the log";
}

// The first record names the executable in UTF-8, whatever the folder is called.
TEST_F(NetLogProcess, NonAsciiFolderIsWrittenAsUtf8) {
    std::wstring dir = Install(L"\u65e5\u5fd7-\u00e9t\u00e9");
    ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\test", ""));
    EXPECT_EQ(999, RunProbe(dir, "http://127.0.0.1:1/"));
    long long secs = 0;
    std::string text;
    ASSERT_TRUE(OneLog(dir, secs, text));
    std::string expected = " INFO zk_net - process path:" + zktest::Utf8(dir) + "\\netlog_probe.exe\n";
    ASSERT_NE(std::string::npos, expected.find("\xe6\x97\xa5\xe5\xbf\x97-\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(expected, text.substr(19, expected.size()));
}

// A file where the log folder belongs: no log, and the request is not affected.
TEST_F(NetLogProcess, UnusableLogFolderLeavesRequestsAlone) {
    std::wstring dir = Install(L"logisafile");
    ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\test", ""));
    ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\log", "a file, not a folder"));
    EXPECT_EQ(0, RunProbe(dir, Url()));
    EXPECT_EQ("a file, not a folder", zktest::ReadFileBytes(dir + L"\\log"));
}

// A warning of the TLS layer carries its source file and line: provoked by a peer on loopback
// that answers the ClientHello with plain text.
TEST_F(NetLogProcess, TlsWarningEndsWithFileAndLine) {
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, listen(listener, 1));
    int len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::thread server([listener] {
        SOCKET c = accept(listener, nullptr, nullptr);
        if (c == INVALID_SOCKET) return;
        char buf[512];
        recv(c, buf, sizeof buf, 0);
        const char reply[] = "this is not TLS\r\n\r\n";
        send(c, reply, sizeof reply - 1, 0);
        shutdown(c, SD_BOTH);
        closesocket(c);
    });

    std::wstring dir = Install(L"tlswarning");
    ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\test", ""));
    std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    int rc = RunProbe(dir, url);
    closesocket(listener);
    server.join();
    WSACleanup();
    EXPECT_EQ(999, rc);

    long long secs = 0;
    std::string text;
    ASSERT_TRUE(OneLog(dir, secs, text));
    bool found = false;
    for (const std::string& l : Lines(text)) {
        if (l.find(" WARN zk_net::tls - ") != 19) continue;
        found = true;
        size_t suffix = l.rfind("  tls.cpp:");
        ASSERT_NE(std::string::npos, suffix) << l;
        std::string line_no = l.substr(suffix + 10);
        EXPECT_FALSE(line_no.empty());
        EXPECT_EQ(std::string::npos, line_no.find_first_not_of("0123456789")) << l;
    }
    EXPECT_TRUE(found) << text;
    EXPECT_NE(std::string::npos, text.find(" INFO zk_net::http - http response error. unknown:"));
}

TEST_F(NetLogProcess, MarkerFolderCountsAndZkNetAddsDebug) {
    std::wstring dir = Install(L"markerfolder");
    ASSERT_TRUE(CreateDirectoryW((dir + L"\\test").c_str(), nullptr));
    EXPECT_EQ(0, RunProbe(dir, Url(), {{L"ZK_NET", L""}}));
    long long secs = 0;
    std::string text;
    ASSERT_TRUE(OneLog(dir, secs, text));
    EXPECT_NE(std::string::npos, text.find(" INFO zk_net::http - http get url:" + MaskedUrl() + "\n"));
    EXPECT_NE(std::string::npos, text.find(" DEBUG ")) << text;
    EXPECT_EQ(std::string::npos, text.find("s3cret")) << "password in the log";
}

// "ZK_NET" whose value is not valid text (a lone surrogate) does not count.
TEST_F(NetLogProcess, ZkNetWithInvalidTextStaysAtInfo) {
    std::wstring dir = Install(L"zknetinvalid");
    ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\test", ""));
    EXPECT_EQ(0, RunProbe(dir, Url(), {{L"ZK_NET", std::wstring(1, wchar_t(0xD800))}}));
    long long secs = 0;
    std::string text;
    ASSERT_TRUE(OneLog(dir, secs, text));
    EXPECT_NE(std::string::npos, text.find(" INFO zk_net::http - http get url:"));
    EXPECT_EQ(std::string::npos, text.find(" DEBUG ")) << text;
}

TEST_F(NetLogProcess, ProcessesInTheSameSecondShareOneFile) {
    bool shared = false;
    for (int attempt = 0; attempt < 5 && !shared; ++attempt) {
        std::wstring dir = Install(L"samesecond" + std::to_wstring(attempt));
        ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\test", ""));
        // Start both right after a second boundary.
        for (time_t t0 = std::time(nullptr); std::time(nullptr) == t0;) Sleep(5);
        {
            Probe a, b;
            Start(a, dir, Url());
            Start(b, dir, Url());
            EXPECT_EQ(0, a.Wait());
            EXPECT_EQ(0, b.Wait());
        }
        std::string all;
        std::vector<std::wstring> files = Entries(dir + L"\\log");
        for (const auto& f : files) all += zktest::ReadFileBytes(dir + L"\\log\\" + f);
        size_t starts = 0;
        for (const std::string& l : Lines(all))
            if (l.find(" INFO zk_net - process path:") == 19) ++starts;
        EXPECT_EQ(2u, starts) << "a set-up record went missing";
        shared = files.size() == 1;
    }
    EXPECT_TRUE(shared) << "never managed two set-ups within one second";
}

// Wine takes a process's time zone from the Unix TZ it starts with, which a Windows parent
// cannot change: ctest runs this case once per zone with TZ and the expected shift set.
TEST_F(NetLogProcess, TimeColumnIsLocalOnlyEastOfUtc) {
    std::string expected = zktest::Env("ZK_TEST_TZ_SHIFT");
    if (expected.empty()) GTEST_SKIP() << "runs under the netlog_tz_* tests";
    std::wstring dir = Install(L"tz");
    ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\test", ""));
    EXPECT_EQ(999, RunProbe(dir, "http://127.0.0.1:1/"));
    long long secs = 0;
    std::string text;
    ASSERT_TRUE(OneLog(dir, secs, text));
    std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 2u);
    long long shown = ColumnSeconds(lines[0]);
    EXPECT_NEAR(std::atof(expected.c_str()), static_cast<double>(shown - secs), 2.0)
        << "TZ " << zktest::Env("TZ") << ": " << lines[0];
    EXPECT_EQ(" INFO zk_net::http - http get url:http://127.0.0.1:1/", lines[1].substr(19));
}
