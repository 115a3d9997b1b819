// zk_http_get and zk_http_download against peers that fail at every phase of a request
// (connect, TLS handshake, head, body), peers that are slow or never end, bodies that expand,
// text that is not UTF-8, and a disk that fills up or cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fault_util.h"
#include "test_env.h"
#include "zk_net.h"

namespace {

std::wstring Work() { return zktest::WinePath(zktest::Env("ZK_TEST_WORK")); }

// The bytes cut_body sends: 0..255 repeated.
bool IsCutBodyPrefix(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) != (i % 256)) return false;
    return true;
}

struct Outcome {
    int32_t get = -1;
    bool get_untouched = false;
    std::string body;
    int32_t download = -1;
    bool file_exists = false;
    bool file_closed = false;
    std::string file;
    double get_seconds = 0;
    double seconds = 0;
};

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One URL through zk_http_get; the slower of the two calls' times is kept.
void RunGet(const std::string& url, Outcome* o) {
    auto start = std::chrono::steady_clock::now();
    uint8_t sentinel = 0;
    uint8_t* body = &sentinel;
    size_t len = 12345;
    o->get = zk_http_get(url.c_str(), nullptr, 0, &body, &len);
    if (o->get == ZK_OK) {
        o->body.assign(reinterpret_cast<const char*>(body), len);
        zk_free_buffer(body);
    } else {
        o->get_untouched = body == &sentinel && len == 12345;
    }
    o->get_seconds = Since(start);
}

// The same URL through zk_http_download into target.
void RunDownload(const std::string& url, const std::wstring& target, Outcome* o) {
    auto start = std::chrono::steady_clock::now();
    DeleteFileW(target.c_str());
    o->download = zk_http_download(url.c_str(), zktest::Utf8(target).c_str(), nullptr, nullptr);
    o->file_exists = faults::Exists(target);
    if (o->file_exists) {
        o->file_closed = faults::IsClosed(target);
        o->file = zktest::ReadFileBytes(target);
    }
    o->seconds = Since(start);
}

// What the download leaves: no file; exactly `exact` (also the GET's body when it succeeds);
// a prefix of cut_body's bytes.
// Exact: the file (and the GET's body) is exact; CutPrefix: a prefix of the cut body; Stopped: a
// non-empty, proper prefix of exact (the download was dropped on the way).
enum class Body { None, Exact, CutPrefix, Stopped };

struct Case {
    const char* name;
    std::string url;
    int32_t get;       // expected result of zk_http_get
    int32_t download;  // expected result of zk_http_download
    Body body;         // what the download leaves in the file
    std::string exact; // the body, for Body::Exact
    double max_seconds;
};

// Requests in flight at once at most. Dozens of TLS handshakes at the same moment spend their
// time contending for the C runtime's heap under Wine on a machine of many cores (fifty took
// 14 s each on fifteen cores, one alone 20 ms), which would read as the client being slow.
constexpr int kInFlight = 24;

// Every case runs on its own thread: the slow ones wait out the client's limits together. They
// start first and hold their places for their whole length; the quick ones share the others.
// A case's time counts from its own start. A call that never returns is the fault this test
// exists to find: after a minute past the longest limit the cases still running are named and
// the program ends, instead of joining them for ever.
std::vector<Outcome> RunAll(const std::vector<Case>& cases, const std::wstring& folder) {
    std::vector<Outcome> out(cases.size());
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> running(cases.size(), 2);  // the GET and the download of each case
    int places = kInFlight;
    double longest = 0;
    for (const Case& c : cases) longest = std::max(longest, c.max_seconds);
    const double limit = longest + 60;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    auto hung = [&](std::unique_lock<std::mutex>&) {
        std::string names;
        for (size_t i = 0; i < cases.size(); ++i)
            if (running[i]) names += std::string(names.empty() ? "" : ", ") + cases[i].name;
        ADD_FAILURE() << "requests still running " << limit << " s after the start: " << names;
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);
    };
    auto take = [&] {
        std::unique_lock<std::mutex> lock(mu);
        if (!cv.wait_until(lock, deadline, [&] { return places > 0; })) hung(lock);
        --places;
    };
    auto done = [&](size_t i) {
        std::lock_guard<std::mutex> lock(mu);
        --running[i];
        ++places;
        cv.notify_all();
    };
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return cases[a].max_seconds > cases[b].max_seconds; });
    std::vector<std::thread> threads;
    for (size_t i : order) {
        std::wstring target = folder + L"\\case" + std::to_wstring(i) + L".bin";
        take();
        threads.emplace_back([&, i] { RunGet(cases[i].url, &out[i]); done(i); });
        take();
        threads.emplace_back([&, i, target] { RunDownload(cases[i].url, target, &out[i]); done(i); });
    }
    {
        std::unique_lock<std::mutex> lock(mu);
        if (!cv.wait_until(lock, deadline, [&] {
                return std::all_of(running.begin(), running.end(), [](int n) { return n == 0; });
            }))
            hung(lock);
    }
    for (auto& t : threads) t.join();
    return out;
}

TEST(NetFaults, EveryPhaseEndsInItsResultCode) {
    ASSERT_NE(faults::Port("tls"), 0) << "fault server not running";
    using faults::Url;
    std::vector<Case> cases = {
        // Connect.
        {"refused", Url("refused", "/x"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        {"never answered", Url("blackhole", "/x"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 45},
        {"reset on accept", Url("rst_accept", "/x"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        {"closed on accept", Url("fin_accept", "/x"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        // TLS handshake.
        {"reset after ClientHello", Url("rst_hello", "/x"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        {"closed after ClientHello", Url("fin_hello", "/x"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        {"silent after ClientHello", Url("silent_hello", "/x"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 45},
        {"plain HTTP for TLS", Url("junk_hello", "/x"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        // Response head.
        {"reset before head", Url("tls", "/rst_head"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        {"closed before head", Url("tls", "/fin_head"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        {"silent before head", Url("tls", "/silent_head"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 45},
        {"closed inside head", Url("tls", "/half_head"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        {"reset inside head", Url("tls", "/half_head?rst=1"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 10},
        {"head at 1 byte/s", Url("tls", "/trickle_head"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 45},
        {"endless header line", Url("tls", "/endless_header"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 20},
        {"endless header fields", Url("tls", "/endless_fields"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "", 20},
        {"endless lines without a colon", Url("tls", "/endless_lines"), ZK_ERR_REQUEST, ZK_ERR_REQUEST, Body::None, "",
         10},
        // Body.
        {"closed inside body", Url("tls", "/cut_body?how=fin"), ZK_ERR_BODY, ZK_ERR_BODY, Body::CutPrefix, "", 10},
        {"reset inside body", Url("tls", "/cut_body?how=rst"), ZK_ERR_BODY, ZK_ERR_BODY, Body::CutPrefix, "", 10},
        {"silent inside body", Url("tls", "/cut_body?how=silent"), ZK_ERR_BODY, ZK_ERR_BODY, Body::CutPrefix, "", 90},
        {"endless chunked trailer", Url("tls", "/endless_trailer"), ZK_ERR_BODY, ZK_ERR_BODY, Body::Exact, "hello", 45},
        {"body at 1 byte/s", Url("tls", "/trickle_body"), ZK_OK, ZK_OK, Body::Exact, "abcdef", 15},
        // Never silent for long, but never done: the GET (the manifest, before any window) ends
        // at its total limit; the download is dropped once its average over 30 s is below the
        // floor of 1 KiB/s, keeping what came.
        {"body at 1 byte/5 s", Url("tls", "/trickle_body?body=0123456789abcd&delay=5"), ZK_ERR_BODY, ZK_ERR_BODY,
         Body::Stopped, "0123456789abcd", 80},
        // Text that is not UTF-8: bytes pass through unchanged, bad header values count as missing.
        {"bad UTF-8 body", Url("tls", "/bytes?hex=7b22a3ff22c0af7d&ct=application/json"), ZK_OK, ZK_OK, Body::Exact,
         std::string("{\"\xa3\xff\"\xc0\xaf}"), 10},
        {"bad UTF-8 in the head", Url("tls", "/bad_text_head"), ZK_OK, ZK_OK, Body::Exact, "body", 10},
        {"bad UTF-8 Location", Url("tls", "/bad_location"), ZK_OK, ZK_OK, Body::Exact, "redirect", 10},
        {"bad UTF-8 Content-Length", Url("plain", "/bad_length", false), ZK_OK, ZK_OK, Body::Exact, "until close", 10},
        // Malformed UTF-8 in the URL is sent as U+FFFD, percent-encoded.
        {"bad UTF-8 URL", Url("tls", "/target/a\xff\xfe" "b"), ZK_OK, ZK_OK, Body::Exact,
         "GET /target/a%EF%BF%BD%EF%BF%BDb HTTP/1.1", 10},
    };
    const std::wstring folder = faults::Fresh(Work(), L"phases");
    const std::vector<Outcome> got = RunAll(cases, folder);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Outcome& o = got[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(o.get, c.get);
        EXPECT_EQ(o.download, c.download);
        EXPECT_LE(o.get_seconds, c.max_seconds);
        EXPECT_LE(o.seconds, c.max_seconds);
        if (o.get != ZK_OK) {
            EXPECT_TRUE(o.get_untouched) << "outputs written on failure";
        }
        switch (c.body) {
            case Body::None:
                // Nothing usable came: no file is created.
                EXPECT_FALSE(o.file_exists);
                break;
            case Body::Exact:
                if (o.get == ZK_OK) {
                    EXPECT_EQ(o.body, c.exact);
                }
                EXPECT_EQ(o.file, c.exact);
                EXPECT_TRUE(o.file_closed);
                break;
            case Body::Stopped:
                EXPECT_TRUE(o.file_closed);
                EXPECT_FALSE(o.file.empty());
                EXPECT_LT(o.file.size(), c.exact.size());
                EXPECT_EQ(c.exact.substr(0, o.file.size()), o.file);
                break;
            case Body::CutPrefix:
                // The file keeps what arrived, closed.
                ASSERT_TRUE(o.file_exists);
                EXPECT_TRUE(o.file_closed);
                EXPECT_LE(o.file.size(), 40000u);
                EXPECT_TRUE(IsCutBodyPrefix(o.file));
                break;
        }
    }
}

// A player who quits mid-download ends the process while requests run. Any clean-up at exit
// would run after the other threads were ended, maybe inside OpenSSL's locks or the heap's in a
// handshake, and wait for it for ever: with requests stuck in and busy with handshakes, the
// process must end promptly whenever it ends. zk_net.dll does nothing when the process ends
// (dll/dll_entry.cpp).
// Wine (8.0) itself now and then hangs in such an end: before any module's clean-up runs (while
// it ends the other threads), or in the C runtime's clean-up of one of its own modules, which
// waits for the heap's lock held by a thread it ended (on many cores the busy handshakes are in
// the heap most of the time). The probe's exit marker says how far the process got. Such a round
// is run again, at most twice: a process that does not end three times in a row fails.
TEST(NetFaults, QuitDuringHandshakesEndsPromptly) {
    ASSERT_NE(faults::Port("silent_hello"), 0) << "fault server not running";
    const std::wstring exe = zktest::OwnFolder() + L"faults_quit_probe.exe";
    const std::wstring marker = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\exit_marker";
    const std::string args = "\"" + faults::Url("silent_hello", "/x") + "\" \"" +
                             faults::Url("tls", "/bytes?hex=6f6b") + "\" ";
    int wineHangs = 0, hangsInCleanup = 0;
    for (int round = 0; round < 12; ++round) {
        const int ms = 300 + 97 * round;  // ends at varied points of the busy handshakes
        for (int attempt = 0;; ++attempt) {
            DeleteFileW(marker.c_str());
            SetEnvironmentVariableW(L"ZK_EXIT_MARKER", marker.c_str());
            std::wstring cmd = L"\"" + exe + L"\" " + std::wstring(args.begin(), args.end()) + std::to_wstring(ms);
            STARTUPINFOW si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            ASSERT_TRUE(CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
                << GetLastError();
            CloseHandle(pi.hThread);
            const DWORD wait = WaitForSingleObject(pi.hProcess, ms + 15000);
            if (wait != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            DWORD code = 1;
            GetExitCodeProcess(pi.hProcess, &code);
            CloseHandle(pi.hProcess);
            const bool cleanupBegan = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
            if (wait != WAIT_OBJECT_0 && attempt < 2) {
                ++(cleanupBegan ? hangsInCleanup : wineHangs);
                continue;
            }
            ASSERT_EQ(WAIT_OBJECT_0, wait) << "round " << round << ": the process did not end ("
                                           << (cleanupBegan ? "in the modules' clean-up" : "before it") << ")";
            EXPECT_EQ(0u, code) << "round " << round;
            EXPECT_TRUE(cleanupBegan) << "round " << round;
            break;
        }
    }
    SetEnvironmentVariableW(L"ZK_EXIT_MARKER", nullptr);
    if (wineHangs || hangsInCleanup)
        std::printf("rounds run again after Wine hung: %d before the modules' clean-up, %d in it\n", wineHangs,
                    hangsInCleanup);
}

TEST(NetFaults, RequestHeadersThatAreNotUtf8AreNeverSent) {
    // Malformed UTF-8 reads as U+FFFD, which no header may hold: a request failure.
    const zk_http_header bad_value[] = {{"X-Test", "a\xff"}};
    const zk_http_header bad_name[] = {{"X-\xc3\x28", "v"}};
    uint8_t* body = nullptr;
    size_t len = 0;
    const std::string url = faults::Url("tls", "/target/x");
    EXPECT_EQ(zk_http_get(url.c_str(), bad_value, 1, &body, &len), ZK_ERR_REQUEST);
    EXPECT_EQ(zk_http_get(url.c_str(), bad_name, 1, &body, &len), ZK_ERR_REQUEST);
    EXPECT_EQ(body, nullptr);
}

TEST(NetFaults, GzipBodyFarLargerThanItsSize) {
    // 64 MiB of zeros from about 64 KiB: the whole body is handed out (there is no size limit).
    const std::string url = faults::Url("tls", "/bomb?mb=64");
    uint8_t* body = nullptr;
    size_t len = 0;
    ASSERT_EQ(zk_http_get(url.c_str(), nullptr, 0, &body, &len), ZK_OK);
    EXPECT_EQ(len, 64u << 20);
    bool zeros = true;
    for (size_t i = 0; i < len && zeros; ++i) zeros = body[i] == 0;
    EXPECT_TRUE(zeros);
    zk_free_buffer(body);

    const std::wstring target = faults::Fresh(Work(), L"bomb") + L"\\b.bin";
    ASSERT_EQ(zk_http_download(url.c_str(), zktest::Utf8(target).c_str(), nullptr, nullptr), ZK_OK);
    WIN32_FILE_ATTRIBUTE_DATA d = {};
    ASSERT_TRUE(GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &d));
    EXPECT_EQ(d.nFileSizeLow, 64u << 20);
    EXPECT_EQ(d.nFileSizeHigh, 0u);
}

TEST(NetFaults, DiskFillsDuringDownload) {
    std::string why;
    const std::wstring disk = faults::Disk("full", &why);
    if (disk.empty()) GTEST_SKIP() << "no small file system: " << why;
    struct {
        const char* name;
        std::string url;
    } cases[] = {
        {"endless chunked body", faults::Url("tls", "/endless_chunked")},
        {"gzip body of 1 GiB", faults::Url("tls", "/bomb?mb=1024")},
        {"plain body larger than the disk", faults::Url("tls", "/cut_body?size=3000000&sent=3000000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring target = disk + L"\\fill.bin";
        DeleteFileW(target.c_str());
        EXPECT_EQ(zk_http_download(c.url.c_str(), zktest::Utf8(target).c_str(), nullptr, nullptr), ZK_ERR_BODY);
        // The partial file stays, closed, and can be removed to give the space back.
        EXPECT_TRUE(faults::Exists(target));
        EXPECT_TRUE(faults::IsClosed(target));
        EXPECT_TRUE(DeleteFileW(target.c_str()));
    }
}

TEST(NetFaults, TargetOnReadOnlyDisk) {
    std::string why;
    const std::wstring ro = faults::Disk("ro", &why);
    if (ro.empty()) GTEST_SKIP() << "no read-only file system: " << why;
    const std::wstring target = ro + L"\\inst\\new.bin";
    // The target cannot be opened: a request failure, and nothing appears.
    EXPECT_EQ(zk_http_download(faults::Url("tls", "/trickle_body?body=x").c_str(), zktest::Utf8(target).c_str(), nullptr,
                               nullptr),
              ZK_ERR_REQUEST);
    EXPECT_FALSE(faults::Exists(target));
}

}  // namespace
