#pragma once
// Helpers for the zk_net tests that talk to the scripted server.
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_env.h"
#include "zk_net.h"

namespace nettest {

inline int ScriptedPort(const char* listener) {
    std::string p = zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_TEST_SCRIPTED") + "/" + listener + ".port"));
    return std::atoi(p.c_str());
}
inline std::string Plain() { return "http://127.0.0.1:" + std::to_string(ScriptedPort("plain")); }
inline std::string Tls(const char* listener = "tls") {
    return "https://localhost:" + std::to_string(ScriptedPort(listener));
}

struct Result {
    int32_t code = -1;
    std::string body;
};

inline Result Get(const std::string& url, const std::vector<std::pair<const char*, const char*>>& headers = {}) {
    std::vector<zk_http_header> hs;
    for (const auto& h : headers) hs.push_back({h.first, h.second});
    uint8_t* p = nullptr;
    size_t n = 0;
    Result r;
    r.code = zk_http_get(url.c_str(), hs.empty() ? nullptr : hs.data(), static_cast<int32_t>(hs.size()), &p, &n);
    if (r.code == ZK_OK) {
        r.body.assign(reinterpret_cast<const char*>(p), n);
        zk_free_buffer(p);
    }
    return r;
}

// The n-th request head the scripted server received under token ("" when none).
inline std::string RecordedHead(const std::string& token, int n = 0) {
    Result r = Get(Plain() + "/_head/" + token + "/" + std::to_string(n));
    return r.code == ZK_OK ? r.body : std::string();
}
inline int RecordedConnection(const std::string& token, int n) {
    Result r = Get(Plain() + "/_conn/" + token + "/" + std::to_string(n));
    return r.code == ZK_OK ? std::atoi(r.body.c_str()) : -1;
}

// A unique token per call, so recorded heads never mix between tests or runs.
inline std::string Token(const char* what) {
    static int counter = 0;
    return std::string(what) + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(++counter);
}

// The scripted server's and the tests' deterministic bytes: pattern(n, seed) of the servers.
inline std::string Pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

struct Progress {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    static void ZK_NET_CALL Fn(void* ctx, uint64_t done, uint64_t total) {
        static_cast<Progress*>(ctx)->calls.emplace_back(done, total);
    }
};

// zk_http_download_ex with its progress recorded.
struct ExCall {
    zk_download_options opt{};
    zk_download_result res{};
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    size_t stop_after = SIZE_MAX;  // progress asks to stop at this call
    ExCall() {
        opt.struct_size = sizeof opt;
        res.struct_size = sizeof res;
        opt.context = this;
        opt.progress = &Fn;
    }
    int32_t Run(const std::string& url, const std::string& save_utf8) {
        calls.clear();
        return zk_http_download_ex(url.c_str(), save_utf8.c_str(), &opt, &res);
    }
    static int32_t ZK_NET_CALL Fn(void* ctx, uint64_t in_file, uint64_t total) {
        auto* self = static_cast<ExCall*>(ctx);
        self->calls.emplace_back(in_file, total);
        return self->calls.size() > self->stop_after ? 1 : 0;
    }
};

}  // namespace nettest

namespace nettest {

// zk_http_download_ranges with its progress and finished ranges recorded.
struct RangesCall {
    zk_ranges_options opt{};
    zk_ranges_result res{};
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    std::vector<uint32_t> done;
    size_t stop_after = SIZE_MAX;       // progress asks to stop at this call
    uint32_t stop_at_range = UINT32_MAX;  // range_done asks to stop at this range
    RangesCall(const char* if_range, uint64_t total) {
        opt.struct_size = sizeof opt;
        res.struct_size = sizeof res;
        opt.if_range = if_range;
        opt.total = total;
        opt.context = this;
        opt.progress = &OnProgress;
        opt.range_done = &OnRange;
    }
    int32_t Run(const std::string& url, const std::string& save_utf8, const std::vector<zk_byte_range>& ranges) {
        calls.clear();
        done.clear();
        return zk_http_download_ranges(url.c_str(), save_utf8.c_str(), ranges.data(),
                                       static_cast<uint32_t>(ranges.size()), &opt, &res);
    }
    static int32_t ZK_NET_CALL OnProgress(void* ctx, uint64_t written, uint64_t total) {
        auto* self = static_cast<RangesCall*>(ctx);
        self->calls.emplace_back(written, total);
        return self->calls.size() > self->stop_after ? 1 : 0;
    }
    static int32_t ZK_NET_CALL OnRange(void* ctx, uint32_t index) {
        auto* self = static_cast<RangesCall*>(ctx);
        self->done.push_back(index);
        return index == self->stop_at_range ? 1 : 0;
    }
};

// What a file holds after ranges of resource were written into local: the first `done` ranges
// whole, then `partial` bytes of the next; a write past the old end grows the file (zeros between).
inline std::string Patched(std::string local, const std::string& resource, const std::vector<zk_byte_range>& ranges,
                           size_t done, uint64_t partial) {
    for (size_t i = 0; i <= done && i < ranges.size(); ++i) {
        const uint64_t n = i < done ? ranges[i].last - ranges[i].first + 1 : partial;
        if (n == 0) break;
        const size_t at = static_cast<size_t>(ranges[i].first);
        if (local.size() < at + n) local.resize(at + n, '\0');
        local.replace(at, n, resource, at, n);
    }
    return local;
}

}  // namespace nettest
