// The library's internals linked in, against the scripted server: the kind of every transport
// failure, the limit on a whole call, and running out of memory anywhere in a request. This
// program replaces operator new so that a chosen allocation of the test's own thread fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "net_test_util.h"
#include "session.h"
#include "tls.h"

using namespace nettest;

namespace {

thread_local long g_fail_countdown = -1;  // allocations until one fails; -1: none fails
thread_local bool g_failed = false;

void* Allocate(size_t n) {
    if (g_fail_countdown >= 0 && g_fail_countdown-- == 0) {
        g_failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

// Fails the n-th allocation of this thread from now on (0: the next one) while alive.
struct FailAllocation {
    explicit FailAllocation(long n) {
        g_failed = false;
        g_fail_countdown = n;
    }
    ~FailAllocation() { g_fail_countdown = -1; }
};

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using zknet::FailureKind;

struct Outcome {
    bool ok = false;
    zknet::Failure failure;
    std::unique_ptr<zknet::Response> resp;
};

Outcome Get(zknet::CallSession& s, const std::string& url, zknet::HeaderList headers = {},
            uint64_t deadline = zknet::kNoDeadline) {
    Outcome o;
    o.ok = s.client.Get(url, headers, &o.resp, &o.failure, deadline);
    return o;
}

TEST(Failures, EachTransportFailureHasItsKind) {
    const std::string tok = Token("kind");
    struct Case {
        std::string url;
        zknet::HeaderList headers;
        FailureKind kind;
        const char* message;  // a text the description fixes, or ""
    } cases[] = {
        {"http://no-such-host.invalid/", {}, FailureKind::Dns, "No ip address for no-such-host.invalid"},
        {"http://127.0.0.1:1/", {}, FailureKind::Connect, "Connect error"},
        {Tls("untrusted") + "/echo/" + tok, {}, FailureKind::Tls, ""},
        {Tls("tls11") + "/echo/" + tok, {}, FailureKind::Tls, ""},
        {"ftp://127.0.0.1/", {}, FailureKind::UnknownScheme, "unknown scheme ftp"},
        {"http://", {}, FailureKind::BadUrl, "Bad URL"},
        {Plain() + "/echo/" + tok, {{"Bad Name", "v"}}, FailureKind::BadHeader, "invalid header 'Bad Name'"},
        {Plain() + "/redir/" + tok + "?n=5", {}, FailureKind::TooManyRedirects, "reached max redirects (5)"},
        {Plain() + "/to/" + tok + "?loc=http://[::1", {}, FailureKind::BadUrl, "Bad redirection: http://[::1"},
        {Tls() + "/to/" + tok + "?loc=" + Plain() + "/echo/x", {}, FailureKind::InsecureRedirect, ""},
        {Plain() + "/rawstatus/" + tok + "?line=HTTP/1x1+200+OK", {}, FailureKind::BadResponse,
         "HTTP version did not match format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        zknet::CallSession s;
        Outcome o = Get(s, c.url, c.headers);
        ASSERT_FALSE(o.ok);
        EXPECT_EQ(zknet::KindName(c.kind), std::string(zknet::KindName(o.failure.kind)));
        if (*c.message) {
            EXPECT_EQ(c.message, o.failure.message);
        }
        EXPECT_NE(std::string::npos, o.failure.Describe().find(zknet::KindName(c.kind)));
    }
}

// A deadline on the whole call ends every phase: waiting for the head (a time-out, no response)
// and reading a body that has stalled (a body failure after the head).
TEST(Failures, DeadlineOfTheWholeCall) {
    zknet::CallSession s;
    ULONGLONG t0 = GetTickCount64();
    Outcome o = Get(s, Tls() + "/stall/" + Token("dl") + "?secs=20", {}, zknet::MonotonicMs() + 2000);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(std::string("Timeout"), zknet::KindName(o.failure.kind));
    EXPECT_LT(GetTickCount64() - t0, 6000u);

    zknet::CallSession s2;
    t0 = GetTickCount64();
    o = Get(s2, Plain() + "/stall/" + Token("dl") + "?after=head&secs=20", {}, zknet::MonotonicMs() + 2000);
    ASSERT_TRUE(o.ok);
    char buf[256];
    size_t got = 0, total = 0;
    zknet::BodyStatus st;
    while ((st = o.resp->body->Read(buf, sizeof buf, &got)) == zknet::BodyStatus::Ok) total += got;
    EXPECT_EQ(zknet::BodyStatus::Error, st);
    EXPECT_EQ(10u, total);
    EXPECT_LT(GetTickCount64() - t0, 6000u);
}

// OpenSSL calls our session store from its C code: a failed allocation there must stay there.
TEST(OutOfMemory, SessionStoreCallbackKeepsItsException) {
    zknet::TlsContext ctx;
    std::string error;
    ASSERT_TRUE(ctx.Init(&error)) << error;
    auto callback = SSL_CTX_sess_get_new_cb(ctx.get());
    ASSERT_NE(nullptr, callback);
    zknet::TlsStream stream(&ctx, zk::UniqueSocket());
    SSL* ssl = SSL_new(ctx.get());
    ASSERT_NE(nullptr, ssl);
    SSL_set_app_data(ssl, &stream);
    SSL_SESSION* session = SSL_SESSION_new();
    int kept = -1;
    {
        FailAllocation fail(0);
        EXPECT_NO_THROW(kept = callback(ssl, session));
        EXPECT_TRUE(g_failed);
    }
    EXPECT_EQ(0, kept);  // not kept: the reference stays with OpenSSL
    EXPECT_EQ(nullptr, ctx.Session(""));
    EXPECT_EQ(1, callback(ssl, session));  // with memory it is kept
    EXPECT_EQ(session, ctx.Session(""));
    SSL_free(ssl);
}

// OpenSSL's clean-up at exit runs after the process's other threads were ended, maybe in a
// handshake holding one of its locks, and would then wait for ever: it must never run. A probe
// process registers a handler on that clean-up, which leaves a marker when it runs.
TEST(Exit, OpenSslCleanupNeverRunsAtExit) {
    const std::wstring exe = zktest::OwnFolder() + L"net_exit_probe.exe";
    const std::wstring marker = zktest::WinePath(zktest::Env("ZK_TEST_WORK") + "/cleanup-ran");
    const std::string url = Tls() + "/echo/" + Token("exit");
    for (const wchar_t* mode : {L"cleanup", L""}) {
        DeleteFileW(marker.c_str());
        std::wstring cmd =
            L"\"" + exe + L"\" " + std::wstring(url.begin(), url.end()) + L" \"" + marker + L"\" " + mode;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 30000));
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        ASSERT_EQ(0u, code);
        // Called explicitly the handler runs; at exit nothing calls it.
        EXPECT_EQ(*mode != 0, GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES)
            << (*mode ? "explicit clean-up" : "exit");
    }
}

// Every allocation of a request, one after another, fails once: the call ends in one of its
// result codes (never a crash or an exception through the interface) and the next call works.
TEST(OutOfMemory, EveryAllocationOfARequestMayFail) {
    const std::string data = Pattern(1000, 3);
    const std::string target = zktest::WinePathUtf8(zktest::Env("ZK_TEST_WORK") + "/oom.bin");
    const std::string get_url = Tls() + "/echo/" + Token("oom") + "?body=fine";
    const std::string dl_url = Tls() + "/ranged/" + Token("oom") + "?status=206&first=0&cr=bytes+0-999/1000";
    std::string body;
    struct Call {
        const char* name;
        std::function<int32_t(long)> run;  // the call with its n-th allocation failing (-1: none)
        std::function<bool()> check;       // the outcome of a ZK_OK
    } calls[] = {
        {"zk_http_get",
         [&](long n) {
             uint8_t* p = nullptr;
             size_t len = 0;
             int32_t rc;
             {
                 FailAllocation fail(n);
                 rc = zk_http_get(get_url.c_str(), nullptr, 0, &p, &len);
             }
             body = rc == ZK_OK ? std::string(reinterpret_cast<char*>(p), len) : "";
             if (rc == ZK_OK) zk_free_buffer(p);
             return rc;
         },
         [&] { return body == "fine"; }},
        {"zk_http_download_ex",
         [&](long n) {
             zk_download_options opt{};
             opt.struct_size = sizeof opt;
             opt.flags = ZK_DL_RANGE;
             zk_download_result res{};
             res.struct_size = sizeof res;
             FailAllocation fail(n);
             return zk_http_download_ex(dl_url.c_str(), target.c_str(), &opt, &res);
         },
         [&] { return zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_TEST_WORK") + "/oom.bin")) == data; }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        ASSERT_EQ(ZK_OK, call.run(-1));  // one-time set-up out of the way
        long n = 0;
        for (;; ++n) {
            const int32_t rc = call.run(n);
            if (!g_failed) {
                // Past the last allocation: nothing failed, and nothing earlier broke the library.
                EXPECT_EQ(ZK_OK, rc);
                EXPECT_TRUE(call.check());
                break;
            }
            EXPECT_TRUE(rc == ZK_OK || rc == ZK_ERR_REQUEST || rc == ZK_ERR_BODY) << "allocation " << n << ": " << rc;
            if (rc == ZK_OK) {
                EXPECT_TRUE(call.check()) << "allocation " << n;
            }
        }
        EXPECT_GT(n, 10) << "the sweep reached too few allocations to mean anything";
    }
}

}  // namespace
