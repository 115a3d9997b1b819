// The logger's pieces in-process: line layout, secret masking, level gate and writer threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "log.h"
#include "log_detail.h"

using namespace zknet::log;
using detail::Record;

TEST(LogFormat, TimeIsNineteenCharactersAtWholeSeconds) {
    struct Case { int64_t ns; const char* text; } cases[] = {
        {0, "1970-01-01 00:00:00"},
        {999999999, "1970-01-01 00:00:00"},
        {951782400LL * 1000000000, "2000-02-29 00:00:00"},  // leap day
        {1767225599LL * 1000000000 + 500000000, "2025-12-31 23:59:59"},
        {4102444800LL * 1000000000, "2100-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, detail::FormatTime(c.ns)) << c.ns;
}

TEST(LogFormat, WarnAndErrorCarryFileAndLine) {
    const int64_t t = 1700000000LL * 1000000000;  // 2023-11-14 22:13:20 UTC
    struct Case { Level level; const char* file; int line; const char* text; } cases[] = {
        {Level::Info, "api.cpp", 7, "2023-11-14 22:13:20 INFO zk_net::http - hello\n"},
        {Level::Debug, "api.cpp", 7, "2023-11-14 22:13:20 DEBUG zk_net::http - hello\n"},
        {Level::Trace, "api.cpp", 7, "2023-11-14 22:13:20 TRACE zk_net::http - hello\n"},
        {Level::Warn, "tls.cpp", 42, "2023-11-14 22:13:20 WARN zk_net::http - hello  tls.cpp:42\n"},
        {Level::Error, "tls.cpp", -1, "2023-11-14 22:13:20 ERROR zk_net::http - hello  tls.cpp:0\n"},
    };
    for (const auto& c : cases) {
        Record r{c.level, "zk_net::http", "hello", c.file, c.line, t};
        EXPECT_EQ(c.text, detail::FormatLine(r, 0));
    }
    Record east{Level::Info, "zk_net", "x", "a.cpp", 1, t};
    EXPECT_EQ("2023-11-15 07:13:20 INFO zk_net - x\n", detail::FormatLine(east, 9 * 3600 * 1000000000LL));
}

TEST(LogFormat, ShiftOnlyForZonesEastOfUtc) {
    EXPECT_EQ(3600 * 1000000000LL, detail::ClampShift(3600 * 1000000000LL));
    EXPECT_EQ(0, detail::ClampShift(-5 * 3600 * 1000000000LL));
    EXPECT_EQ(0, detail::ClampShift(0));
}

TEST(LogFormat, BaseNameOfEitherSeparator) {
    EXPECT_STREQ("tls.cpp", detail::BaseName("/work/main/net/src/tls.cpp"));
    EXPECT_STREQ("tls.cpp", detail::BaseName("C:\\src\\tls.cpp"));
    EXPECT_STREQ("tls.cpp", detail::BaseName("tls.cpp"));
    EXPECT_STREQ("", detail::BaseName(nullptr));
}

TEST(LogMask, SecretsBecomeStars) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"http get url:https://user:pa55@host/x", "http get url:https://user:***@host/x"},
        {"https://u:p@ss@host:8443/p?q#f", "https://u:***@host:8443/p?q#f"},
        {"a http://u:1@h/ b https://v:2@k/ c", "a http://u:***@h/ b https://v:***@k/ c"},
        {"https://user@host/x", "https://user@host/x"},                  // no password
        {"https://host/a:b@c", "https://host/a:b@c"},                    // '@' in the path
        {"https://host:443/x?u=a:b@c", "https://host:443/x?u=a:b@c"},   // and in the query
        {"request head key:Authorization, value:Basic dTpw",
         "request head key:Authorization, value:***"},
        {"request head key:proxy-authorization, value:Bearer t",
         "request head key:proxy-authorization, value:***"},
        {"GET / HTTP/1.1\r\nHost: h\r\nauthorization: Basic dTpw\r\nAccept: */*\r\n",
         "GET / HTTP/1.1\r\nHost: h\r\nauthorization: ***\r\nAccept: */*\r\n"},
        {"request head: GET / HTTP/1.1\\r\\nAuthorization: Basic dTpw\\r\\nAccept: */*\\r\\n",
         "request head: GET / HTTP/1.1\\r\\nAuthorization: ***\\r\\nAccept: */*\\r\\n"},
        {"response head: HTTP/1.1 401 X\\r\\nProxy-Authorization:Basic dTpw\\r\\nA: b",
         "response head: HTTP/1.1 401 X\\r\\nProxy-Authorization:***\\r\\nA: b"},
        // Only header values: a query parameter of that name is URL text and stays whole.
        {"http get url:https://h/p?authorization=abc&x=1", "http get url:https://h/p?authorization=abc&x=1"},
        {"http get url:https://u:pw@h/p?Authorization:abc&x=1#f",
         "http get url:https://u:***@h/p?Authorization:abc&x=1#f"},
        {"{\"authorization\": \"Bearer abc\"}", "{\"authorization\": \"Bearer abc\"}"},
        {"no authorization header was set", "no authorization header was set"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, MaskSecrets(c.in)) << c.in;
}

namespace {

// Keeps short lines and counts long ones; can hold the file thread to let the queues fill.
class MemorySink : public detail::Sink {
public:
    void WriteBatch(const std::string& bytes) override {
        std::unique_lock<std::mutex> lock(mu_);
        open_.wait(lock, [&] { return !held_; });
        for (size_t start = 0, eol; (eol = bytes.find('\n', start)) != std::string::npos; start = eol + 1) {
            if (eol - start > 4096)
                ++long_lines_;
            else
                text_.append(bytes, start, eol - start + 1);
        }
        ++writes_;
    }
    void Hold(bool held) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            held_ = held;
        }
        open_.notify_all();
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(mu_);
        return text_;
    }
    int Writes() {
        std::lock_guard<std::mutex> lock(mu_);
        return writes_;
    }
    int LongLines() {
        std::lock_guard<std::mutex> lock(mu_);
        return long_lines_;
    }

private:
    std::mutex mu_;
    std::condition_variable open_;
    bool held_ = false;
    std::string text_;
    int writes_ = 0;
    int long_lines_ = 0;
};

MemorySink* StartedSink() {
    static MemorySink* sink = [] {
        auto* s = new MemorySink;
        if (!detail::Start(s, 0)) return static_cast<MemorySink*>(nullptr);
        return s;
    }();
    return sink;
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

std::string WaitFor(MemorySink* sink, const std::string& what, size_t count) {
    for (int i = 0; i < 500; ++i) {
        std::string t = sink->Text();
        if (CountOf(t, what) >= count) return t;
        Sleep(10);
    }
    return sink->Text();
}

}  // namespace

TEST(LogWriter, LevelGateSkipsFormattingWhenOff) {
    MemorySink* sink = StartedSink();
    ASSERT_NE(nullptr, sink);
    ASSERT_FALSE(detail::Start(sink, 0)) << "a second logger must not replace the first";
    int evaluated = 0;
    auto message = [&] { ++evaluated; return std::string("gate-probe"); };
    g_max_level.store(static_cast<int>(Level::Off));
    ZK_LOG(Level::Error, "t", message());
    g_max_level.store(static_cast<int>(Level::Info));
    ZK_LOG(Level::Debug, "t", message());
    EXPECT_EQ(0, evaluated);
    ZK_LOG(Level::Info, "t", message());
    ZK_LOG(Level::Warn, "t", message());
    EXPECT_EQ(2, evaluated);
    std::string text = WaitFor(sink, "gate-probe", 2);
    EXPECT_EQ(2u, CountOf(text, "gate-probe"));
    EXPECT_NE(std::string::npos, text.find("WARN t - gate-probe  log_unit_test.cpp:"));
}

TEST(LogWriter, ThreadsNeverInterleaveAndKeepTheirOrder) {
    MemorySink* sink = StartedSink();
    ASSERT_NE(nullptr, sink);
    g_max_level.store(static_cast<int>(Level::Info));
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                ZK_LOG(Level::Info, "order", "t" + std::to_string(t) + " #" + std::to_string(i) +
                                                 std::string(100, 'x'));
        });
    for (auto& th : threads) th.join();
    std::string text = WaitFor(sink, " INFO order - ", kThreads * kEach);
    std::vector<int> next(kThreads, 0);
    size_t lines = 0;
    for (size_t p = 0; (p = text.find(" INFO order - t", p)) != std::string::npos; ++lines) {
        size_t eol = text.find('\n', p);
        ASSERT_NE(std::string::npos, eol);
        std::string msg = text.substr(p + 15, eol - p - 15);
        int t = 0, i = 0;
        ASSERT_EQ(2, std::sscanf(msg.c_str(), "%d #%d", &t, &i)) << msg;
        ASSERT_EQ(next[t], i) << "records of one thread out of order";
        ++next[t];
        ASSERT_EQ(std::string(100, 'x'), msg.substr(msg.size() - 100));
        p = eol;
    }
    EXPECT_EQ(size_t{kThreads * kEach}, lines);
    EXPECT_EQ(std::string::npos, text.find('\r'));
    // Batches: far fewer writes than records.
    EXPECT_LT(sink->Writes(), kThreads * kEach);
}

TEST(LogWriter, StalledFileDropsRecordsInsteadOfBlockingTheCaller) {
    MemorySink* sink = StartedSink();
    ASSERT_NE(nullptr, sink);
    g_max_level.store(static_cast<int>(Level::Info));
    const int before_long = sink->LongLines();
    sink->Hold(true);
    // 100 records of 1 MiB: beyond what may wait in memory (64 MiB) while the file is stuck.
    constexpr int kRecords = 100;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRecords; ++i) ZK_LOG(Level::Info, "big", std::string(size_t{1} << 20, 'b'));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20)) << "logging waited for the stalled file";
    sink->Hold(false);

    // Notes may be split over several batches: add them up.
    auto dropped_so_far = [&] {
        std::string text = sink->Text();
        unsigned total = 0, n = 0;
        const std::string note = "WARN zk_net - log queue full: ";
        for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1))
            if (std::sscanf(text.c_str() + at + note.size(), "%u", &n) == 1) total += n;
        return static_cast<int>(total);
    };
    int dropped = 0;
    for (int i = 0; i < 500; ++i) {
        dropped = dropped_so_far();
        if (sink->LongLines() - before_long + dropped >= kRecords) break;
        Sleep(10);
    }
    EXPECT_GT(dropped, 0) << "no note about dropped records";
    EXPECT_EQ(kRecords, sink->LongLines() - before_long + static_cast<int>(dropped))
        << "every record is either written or counted as dropped";
    EXPECT_LE(sink->LongLines() - before_long, 64 + 1) << "more held in memory than the limit allows";

    // Logging goes on normally afterwards.
    ZK_LOG(Level::Info, "after", "still logging");
    EXPECT_NE(std::string::npos, WaitFor(sink, "INFO after - still logging", 1).find("INFO after - still logging"));
}
