// Downloads over several connections and mirrors against the scripted server's file scenario:
// drops and resumes on several connections, a validator that changes mid-way, a server that
// ignores Range, 503 on some connections, mirrors that fail, and bodies below the speed floor.
// Every file must come out byte-equal.
#include <gtest/gtest.h>

#include <cstddef>

#include "net_test_util.h"
#include "scripted_files.h"

using namespace nettest;

namespace {

const uint64_t kSize = 12u << 20;  // more than one connection's worth
const std::string kData = Pattern(kSize, 5);
const std::string kData2 = Pattern(kSize, 6);  // the same resource after it changed
const char kRate[] = "rate=6000000";         // per connection, so that more connections pay

std::string Work(const char* name) { return zktest::Env("ZK_TEST_WORK") + "/" + name; }

std::string File(const char* name, const std::string& data) {
    const std::string path = Work(name);
    if (zktest::ReadFileBytes(zktest::WinePath(path)) != data) {
        EXPECT_TRUE(zktest::WriteFileBytes(zktest::WinePath(path), data));
    }
    return path;
}

// Serves the resource under a new token with the settings (s_file_config); its URL.
std::string Serve(const std::string& settings, std::string* token = nullptr) {
    const std::string tok = Token("seg");
    EXPECT_EQ(ZK_OK, Get(Plain() + "/_file/" + tok + "?path=" + scripted::Encode(File("seg1.bin", kData)) +
                         "&etag=%22s1%22&path2=" + scripted::Encode(File("seg2.bin", kData2)) + "&etag2=%22s2%22" +
                         (settings.empty() ? "" : "&" + settings))
                         .code);
    if (token) *token = tok;
    return Plain() + "/file/" + tok + "/res.bin";
}

struct SegCall : ExCall {
    std::vector<std::string> mirrors;
    std::vector<const char*> mirror_ptrs;
    SegCall() {
        opt.flags = ZK_DL_SEGMENTS;
        opt.max_connections = 8;
    }
    int32_t Go(const std::string& url, const std::string& target) {
        mirror_ptrs.clear();
        for (const auto& m : mirrors) mirror_ptrs.push_back(m.c_str());
        opt.mirrors = mirror_ptrs.empty() ? nullptr : mirror_ptrs.data();
        opt.mirror_count = static_cast<uint32_t>(mirror_ptrs.size());
        return Run(url, zktest::WinePathUtf8(target));
    }
};

TEST(Segments, ServersOfEveryKind) {
    struct Case {
        const char* name;
        std::string settings;
        uint32_t max_connections;
        const std::string* content;  // what the file must hold
        uint32_t least, most;        // connections at once
        bool dropped;                // some connection given up
        bool restarted;
    } cases[] = {
        {"several connections", kRate, 8, &kData, 2, 8, false, false},
        {"one connection asked for", kRate, 1, &kData, 1, 1, false, false},
        {"drops on several connections", std::string(kRate) + "&cuts=1000000,5000000,9000000,11000000", 8, &kData, 2,
         8, true, false},
        {"503 on some connections", std::string(kRate) + "&busy=3", 8, &kData, 1, 8, true, false},
        {"Range ignored: one connection", "range=ignore", 8, &kData, 1, 1, false, true},
        {"validator changed mid-way: from 0 once", std::string(kRate) + "&change=2", 8, &kData2, 1, 8, false, true},
    };
    const std::string target = Work("seg.out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), std::string(100, 'x')));
        SegCall call;
        call.opt.max_connections = c.max_connections;
        EXPECT_EQ(ZK_OK, call.Go(Serve(c.settings), target));
        EXPECT_TRUE(zktest::ReadFileBytes(zktest::WinePath(target)) == *c.content);
        EXPECT_TRUE(call.res.flags & ZK_DLR_COMPLETE);
        EXPECT_EQ(c.restarted, (call.res.flags & ZK_DLR_RESTARTED) != 0);
        EXPECT_EQ(kSize, call.res.total);
        EXPECT_EQ(std::string(c.content == &kData ? "\"s1\"" : "\"s2\""), call.res.validator);
        EXPECT_GE(call.res.connections, c.least);
        EXPECT_LE(call.res.connections, c.most);
        EXPECT_EQ(c.dropped, call.res.dropped > 0) << call.res.dropped;
        EXPECT_EQ(0u, call.res.todo_count);
        // Progress counts the bytes of the resource in the file, up to all of them.
        ASSERT_FALSE(call.calls.empty());
        EXPECT_EQ(std::make_pair(kSize, kSize), call.calls.back());
    }
}

TEST(Segments, ResumedWhereEachSegmentStopped) {
    const std::string target = Work("seg-resume.out");
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), ""));
    std::string tok;
    const std::string url = Serve(std::string(kRate) + "&cuts=2000000,7000000", &tok);
    // The first run ends (the caller stops) with pieces in flight on several connections.
    SegCall first;
    first.stop_after = 12;
    EXPECT_EQ(ZK_ERR_BODY, first.Go(url, target));
    EXPECT_TRUE(first.res.flags & ZK_DLR_STOPPED);
    ASSERT_GT(first.res.todo_count, 0u);
    uint64_t missing = 0;
    for (uint32_t i = 0; i < first.res.todo_count; ++i) missing += first.res.todo[i].last - first.res.todo[i].first + 1;
    // Connections still writing when the stop came may have added bytes after the last report.
    EXPECT_LT(missing, kSize);

    SegCall second;
    second.opt.todo = first.res.todo;
    second.opt.todo_count = first.res.todo_count;
    second.opt.total = first.res.total;
    second.opt.if_range = first.res.validator;
    EXPECT_EQ(ZK_OK, second.Go(url, target));
    EXPECT_TRUE(zktest::ReadFileBytes(zktest::WinePath(target)) == kData);
    EXPECT_FALSE(second.res.flags & ZK_DLR_RESTARTED);
    EXPECT_EQ(missing, second.res.written);  // only the missing spans were asked for
    EXPECT_EQ(kSize - missing, second.calls.front().first);
    // Every request of the resumed run asked for its bytes with the recorded validator.
    const std::vector<std::string> heads = scripted::Heads(tok);
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ("\"s1\"", scripted::Header(heads.back(), "If-Range"));
}

TEST(Segments, Mirrors) {
    const std::string refused = "http://127.0.0.1:1/file/none/res.bin";
    struct Case {
        const char* name;
        std::string origin;  // settings, or "" for a port that refuses
        std::vector<std::string> mirrors;
        int32_t rc;
        uint32_t source;
        bool all_serve;  // every source received requests
    } cases[] = {
        {"origin answers 500: the mirror serves", "then=500", {"range=honour"}, ZK_OK, 1, false},
        {"origin refuses: the next mirror serves", "", {"then=404", kRate}, ZK_OK, 2, false},
        {"origin and mirror side by side", kRate, {kRate}, ZK_OK, 0, true},
        {"every source fails", "then=500", {"then=503"}, 503, 0, false},
    };
    const std::string target = Work("seg-mirror.out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), ""));
        std::vector<std::string> tokens(c.mirrors.size() + 1);
        const std::string origin = c.origin.empty() ? refused : Serve(c.origin, &tokens[0]);
        SegCall call;
        for (size_t i = 0; i < c.mirrors.size(); ++i) call.mirrors.push_back(Serve(c.mirrors[i], &tokens[i + 1]));
        EXPECT_EQ(c.rc, call.Go(origin, target));
        if (c.rc != ZK_OK) {
            EXPECT_EQ(0u, call.res.written);
            continue;
        }
        EXPECT_TRUE(zktest::ReadFileBytes(zktest::WinePath(target)) == kData);
        EXPECT_EQ(c.source, call.res.source);
        if (c.all_serve) {
            for (const auto& t : tokens) EXPECT_NE("", RecordedHead(t, 1)) << t;
        }
    }
}

TEST(Segments, BelowTheFloorCountsAsADrop) {
    // 16 KiB every 1.4 s against a floor of 40 KB/s over 1 s: each connection is dropped at its
    // first check, on every path.
    const std::string drip = "rate=12000";
    const std::string target = Work("seg-drip.out");
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t dropped;  // connections given up
    } cases[] = {
        {"one connection", 0, 0},
        {"segments: tried again, then the failure", ZK_DL_SEGMENTS, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), ""));
        SegCall call;
        call.opt.flags = c.flags;
        call.opt.min_speed = 40000;
        call.opt.speed_window_ms = 1000;
        const DWORD t0 = GetTickCount();
        EXPECT_EQ(ZK_ERR_BODY, call.Go(Serve(drip), target));
        EXPECT_LT(GetTickCount() - t0, 15000u);
        EXPECT_TRUE(call.res.flags & ZK_DLR_TOO_SLOW);
        EXPECT_GT(call.res.written, 0u);
        EXPECT_EQ(c.dropped, call.res.dropped);
        // What came is in place: the resource's first bytes.
        EXPECT_TRUE(zktest::ReadFileBytes(zktest::WinePath(target)).substr(0, 16384) == kData.substr(0, 16384));
    }
    // The ranged reads too.
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), ""));
    RangesCall call("\"s1\"", kSize);
    call.opt.min_speed = 40000;
    call.opt.speed_window_ms = 1000;
    EXPECT_EQ(ZK_ERR_BODY, call.Run(Serve(drip), zktest::WinePathUtf8(target), {{0, 99999}}));
    EXPECT_TRUE(call.res.flags & ZK_DLR_TOO_SLOW);
}

TEST(Segments, RangedReadsOverSeveralConnections) {
    const std::vector<zk_byte_range> ranges = {{0, 999999}, {2000000, 5999999}, {6000000, 6000099}, {7000000, kSize - 1}};
    const std::string target = Work("seg-ranges.out");
    const std::string local(kSize, 'L');
    struct Case {
        const char* name;
        std::vector<std::string> mirrors;
    } cases[] = {
        {"origin alone", {}},
        {"with a mirror that ignores Range", {"range=ignore"}},
        {"with a mirror of another length", {"change=0&path2=" + scripted::Encode(File("seg3.bin", kData.substr(1)))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), local));
        RangesCall call("\"s1\"", kSize);
        call.opt.max_connections = 4;
        std::vector<std::string> urls;
        std::vector<const char*> ptrs;
        for (const auto& m : c.mirrors) urls.push_back(Serve(std::string(kRate) + "&" + m));
        for (const auto& u : urls) ptrs.push_back(u.c_str());
        call.opt.mirrors = ptrs.empty() ? nullptr : ptrs.data();
        call.opt.mirror_count = static_cast<uint32_t>(ptrs.size());
        EXPECT_EQ(ZK_OK, call.Run(Serve(kRate), zktest::WinePathUtf8(target), ranges));
        std::string want = local;
        for (const auto& r : ranges) want.replace(r.first, r.last - r.first + 1, kData.substr(r.first, r.last - r.first + 1));
        EXPECT_TRUE(zktest::ReadFileBytes(zktest::WinePath(target)) == want);
        EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 3}), call.done);  // in index order, whatever came first
        EXPECT_EQ(4u, call.res.ranges_done);
        EXPECT_GE(call.res.most_connections, 2u);
        EXPECT_LE(call.res.most_connections, 4u);
    }
}

TEST(Segments, OlderStructsStillWork) {
    // A caller built against the first version: its shorter structs are read and filled, and
    // nothing past them is touched.
    const size_t opt_v1 = offsetof(zk_download_options, max_connections);
    const size_t res_v1 = offsetof(zk_download_result, connections);
    std::vector<unsigned char> res_mem(sizeof(zk_download_result) + 16, 0xAB);
    zk_download_options opt{};
    opt.struct_size = static_cast<uint32_t>(opt_v1);
    auto* res = reinterpret_cast<zk_download_result*>(res_mem.data());
    res->struct_size = static_cast<uint32_t>(res_v1);
    const std::string target = Work("seg-v1.out");
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(target), ""));
    EXPECT_EQ(ZK_OK, zk_http_download_ex(Serve("").c_str(), zktest::WinePathUtf8(target).c_str(), &opt, res));
    EXPECT_EQ(200, res->status);
    EXPECT_EQ(kSize, res->total);
    EXPECT_EQ(kSize, res->written);
    for (size_t i = res_v1; i < res_mem.size(); ++i) ASSERT_EQ(0xAB, res_mem[i]) << i;
    EXPECT_TRUE(zktest::ReadFileBytes(zktest::WinePath(target)) == kData);
    // One byte short of the first version is refused.
    opt.struct_size = static_cast<uint32_t>(opt_v1 - 1);
    EXPECT_EQ(ZK_ERR_ARGUMENT, zk_http_download_ex(Serve("").c_str(), zktest::WinePathUtf8(target).c_str(), &opt, res));
}

}  // namespace
