// Resumed and checked downloads through the update worker: connections the scripted server cuts
// at exact byte counts (within one run, and between runs with every way a server can answer the
// request for the rest), nginx's own Range and If-Range handling, the manifest's Size and Sha256,
// and the record that lets a later run resume.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "archive_url.h"
#include "byte_ranges.h"
#include "download_record.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "install_test_util.h"
#include "scripted_files.h"
#include "update_control.h"
#include "update_worker.h"
#include "worker_harness.h"
#include "zk_net.h"

using namespace insttest;

namespace {

std::string ArchiveLinux(const std::string& name) { return zktest::Env("ZK_TEST_ARCHIVES") + "/" + name; }
std::string WorkLinux(const std::string& name) { return zktest::Env("ZK_TEST_WORK") + "/" + name; }

// What a manifest of these tests says of its archive: a size, a digest, or both.
ExpectedArchive Archive(std::optional<uint64_t> size, std::string sha256) {
    ExpectedArchive expected;
    expected.Size = size;
    expected.Sha256 = std::move(sha256);
    return expected;
}

// One of the resume archives (make-archives.sh): the file, its bytes, its source tree.
struct Update {
    std::string name;  // resume_a.7z
    std::string file;
    std::string bytes;
    std::wstring tree;
    std::string version;
    ExpectedArchive Expected() const {
        return Archive(bytes.size(), Sha256OfFile(zktest::WinePath(file)));
    }
    // A manifest that gives the digest alone: the size may change with the archive.
    ExpectedArchive DigestOnly() const { return Archive(std::nullopt, Expected().Sha256); }
};

Update Load(const char* v, const char* version) {
    Update u;
    u.name = std::string("resume_") + v + ".7z";
    u.file = ArchiveLinux(u.name);
    u.bytes = zktest::ReadFileBytes(zktest::WinePath(u.file));
    u.tree = Archives() + L"resume\\" + std::wstring(v, v + strlen(v)) + L"\\";
    u.version = version;
    return u;
}

std::wstring Installation(const wchar_t* name) {
    std::wstring inst = FreshFolder(name) + L"\\";
    Put(inst + L"versionConfig.dat", "1.0.0.0");
    Put(inst + L"data\\pack.bin", "old pack");
    Put(inst + L"Zorvik.exe", "old exe");
    return inst;
}

// The installation holds exactly the update's files besides the ones it never had.
void ExpectInstalled(const std::wstring& inst, const Update& u) {
    for (const auto& f : Snapshot(u.tree)) {
        if (f.second == "<dir>") continue;
        EXPECT_TRUE(zktest::ReadFileBytes(inst + f.first) == f.second) << f.first;
    }
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"versionConfig.dat"), u.version);
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"Zorvik.exe"), "old exe");
}

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

scripted::FileSettings Settings(const std::string& path, const std::string& etag, const std::string& lm = "",
                                const std::string& range = "", std::vector<uint64_t> cuts = {}, int then = 0) {
    scripted::FileSettings s;
    s.path = path;
    s.etag = etag;
    s.lm = lm;
    s.range = range;
    s.cuts = std::move(cuts);
    s.then = then;
    return s;
}

std::vector<Posted> RunWorker(const std::wstring& url, const std::wstring& inst,
                              const ExpectedArchive& expected = ExpectedArchive()) {
    RecordingWindow w;
    RunUpdate(url, w.hwnd(), inst, nullptr, expected);
    return w.Collect();
}

std::vector<Posted> ProgressOf(const std::vector<Posted>& posted) {
    std::vector<Posted> out;
    for (const auto& p : posted)
        if (p.message == WM_UPDATE_PROGRESS) out.push_back(p);
    return out;
}

// The server drops the line at 30 % and again at 70 %: the same run asks twice for exactly the
// missing bytes, the window's progress never goes back, and the update is installed.
TEST(Resume, DroppedTwiceWithinOneRun) {
    const Update big = Load("big", "2.0.0.0");
    ASSERT_GT(big.bytes.size(), 50u << 20);
    const uint64_t total = big.bytes.size(), cut1 = total * 3 / 10, cut2 = total * 7 / 10;
    const std::string token = scripted::Token("within");
    ASSERT_TRUE(scripted::Serve(token, Settings(big.file, "\"big-1\"", "", "", {cut1, cut2})));
    const std::wstring inst = Installation(L"r_within");

    const std::vector<Posted> posted = RunWorker(scripted::Url(token, big.name), inst);
    EXPECT_EQ(Finals(posted), std::vector<UINT>{WM_UPDATE_FINISHED});
    const std::vector<std::string> heads = scripted::Heads(token);
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(scripted::Header(heads[0], "Range"), "-");
    EXPECT_EQ(scripted::Header(heads[1], "Range"), "bytes=" + std::to_string(cut1) + "-");
    EXPECT_EQ(scripted::Header(heads[1], "If-Range"), "\"big-1\"");
    EXPECT_EQ(scripted::Header(heads[2], "Range"), "bytes=" + std::to_string(cut2) + "-");
    EXPECT_EQ(scripted::Header(heads[2], "If-Range"), "\"big-1\"");

    const std::vector<Posted> progress = ProgressOf(posted);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().wParam, 0u);
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].lParam, 100);
        if (i) {
            EXPECT_GE(progress[i].wParam, progress[i - 1].wParam) << "progress went back at report " << i;
        }
    }
    EXPECT_EQ(progress.back().wParam, 100u);
    ExpectInstalled(inst, big);
    EXPECT_FALSE(PathExists(inst + kArchiveName));
    EXPECT_FALSE(PathExists(inst + kDownloadRecordName));
}

// A first run whose line drops at 60 % while the server then goes away leaves the partial
// archive and its record; the second run's first request shows what it made of them, and every
// way the server can answer ends in the right archive installed (or, checked whole, refused).
// Bytes a run left are only built on when the manifest gives the archive's digest: after a power
// cut the partial archive's end may be a hole, which only the check of the whole archive finds.
TEST(Resume, AcrossRuns) {
    const Update a = Load("a", "2.0.0.0"), b = Load("b", "3.0.0.0");
    const char kDate[] = "Tue, 15 Nov 1994 12:45:26 GMT";
    struct Case {
        const char* name;
        std::string etag1, lm1;            // the first run's validators
        const Update* second;              // what the server holds at the second run
        std::string etag2, lm2, range2;    // and how it answers then
        bool otherUrl;                     // the second run's manifest names another URL
        bool flipByte;                     // the partial archive is damaged between the runs
        const Update* expected;            // the manifest's Size and Sha256 (null: none)
        const Update* digest;              // else its Sha256 alone (null: none)
        std::vector<bool> ranged;          // each request of the second run: Range or not
        bool continued;                    // the first answer continued the partial archive
        const Update* installed;           // null: the installation stays as it was
    } cases[] = {
        {"resumed (strong ETag)", "\"a-1\"", "", &a, "\"a-1\"", "", "", false, false, nullptr, &a, {true}, true, &a},
        {"resumed (Last-Modified)", "", kDate, &a, "", kDate, "", false, false, nullptr, &a, {true}, true, &a},
        {"resumed and checked whole", "\"a-1\"", "", &a, "\"a-1\"", "", "", false, false, &a, nullptr, {true}, true, &a},
        {"no digest: not resumed", "\"a-1\"", "", &a, "\"a-1\"", "", "", false, false, nullptr, nullptr, {false}, false,
         &a},
        {"replaced on the server", "\"a-1\"", "", &b, "\"b-1\"", "", "", false, false, nullptr, &b, {true}, false, &b},
        {"Range ignored (200)", "\"a-1\"", "", &a, "\"a-1\"", "", "ignore", false, false, nullptr, &a, {true}, false, &a},
        {"416", "\"a-1\"", "", &a, "\"a-1\"", "", "416", false, false, nullptr, &a, {true, false}, false, &a},
        {"Content-Range not at the offset", "\"a-1\"", "", &a, "\"a-1\"", "", "shifted", false, false, nullptr, &a,
         {true, false}, false, &a},
        {"206 of another version", "\"a-1\"", "", &b, "\"b-1\"", "", "anyetag", false, false, nullptr, &b,
         {true, false}, false, &b},
        {"no validator", "", "", &a, "", "", "", false, false, nullptr, &a, {false}, false, &a},
        {"another URL", "\"a-1\"", "", &a, "\"a-1\"", "", "", true, false, nullptr, &a, {false}, false, &a},
        {"manifest names another archive", "\"a-1\"", "", &b, "\"b-1\"", "", "", false, false, &b, nullptr, {false},
         false, &b},
        {"damaged partial, Sha256 given", "\"a-1\"", "", &a, "\"a-1\"", "", "", false, true, &a, nullptr, {true}, true,
         nullptr},
    };
    ASSERT_NE(a.bytes.size(), b.bytes.size());
    const uint64_t cut = a.bytes.size() * 6 / 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string token = scripted::Token("across");
        const std::wstring inst = Installation(L"r_across");
        const auto before = Snapshot(inst);
        const ExpectedArchive expected = c.expected ? c.expected->Expected()
                                         : c.digest ? c.digest->DigestOnly()
                                                    : ExpectedArchive();
        // The expectation of the second run is the one the first run had, unless the manifest
        // changed with the archive.
        const ExpectedArchive first = c.expected == &b ? a.Expected() : c.digest == &b ? a.DigestOnly() : expected;

        ASSERT_TRUE(scripted::Serve(token, Settings(a.file, c.etag1, c.lm1, "", {cut}, 503)));
        EXPECT_EQ(Finals(RunWorker(scripted::Url(token, a.name), inst, first)), std::vector<UINT>{WM_DOWNLOAD_FAILED});
        const std::wstring partial = inst + kArchiveName;
        ASSERT_EQ(zktest::ReadFileBytes(partial), a.bytes.substr(0, cut));
        const bool validator = !c.etag1.empty() || !c.lm1.empty();
        EXPECT_EQ(PathExists(inst + kDownloadRecordName), validator);
        // The first try and one more after the drop, which met the server gone.
        EXPECT_EQ(scripted::Heads(token).size(), validator ? 2u : 1u);
        if (c.flipByte) {
            std::string bytes = zktest::ReadFileBytes(partial);
            bytes[bytes.size() / 2] ^= 0x20;
            ASSERT_TRUE(zktest::WriteFileBytes(partial, bytes));
        }

        std::string token2 = token;
        if (c.otherUrl) token2 = scripted::Token("other");
        const size_t seen = scripted::Heads(token2).size();
        ASSERT_TRUE(scripted::Serve(token2, Settings(c.second->file, c.etag2, c.lm2, c.range2)));
        const std::vector<Posted> posted = RunWorker(scripted::Url(token2, a.name), inst, expected);
        EXPECT_EQ(Finals(posted), std::vector<UINT>{static_cast<UINT>(c.installed ? WM_UPDATE_FINISHED : WM_DOWNLOAD_FAILED)});
        const std::vector<std::string> heads = scripted::Heads(token2);
        ASSERT_EQ(heads.size() - seen, c.ranged.size());
        for (size_t i = 0; i < c.ranged.size(); ++i) {
            const std::string& h = heads[seen + i];
            EXPECT_EQ(scripted::Header(h, "Range"), c.ranged[i] ? "bytes=" + std::to_string(cut) + "-" : "-") << i;
            EXPECT_EQ(scripted::Header(h, "If-Range"), c.ranged[i] ? (validator ? c.etag1 + c.lm1 : "-") : "-") << i;
        }
        // The bar starts where the archive continues: never a jump back to 0 when it does.
        const std::vector<Posted> progress = ProgressOf(posted);
        ASSERT_FALSE(progress.empty());
        const uint64_t size = c.second->bytes.size();
        EXPECT_EQ(progress.front().wParam, static_cast<WPARAM>(c.continued ? cut * 100 / size : 0u));
        EXPECT_EQ(progress.front().lParam, 100);

        if (c.installed) {
            ExpectInstalled(inst, *c.installed);
        } else {
            EXPECT_TRUE(Snapshot(inst) == before);
        }
        EXPECT_FALSE(PathExists(partial));
        EXPECT_FALSE(PathExists(inst + kDownloadRecordName));
    }
}

// What the manifest says the archive is, checked before anything in the installation is
// touched: a mismatch ends the download step and deletes the archive.
TEST(Resume, ArchiveMustBeWhatTheManifestSays) {
    const Update a = Load("a", "2.0.0.0");
    const ExpectedArchive good = a.Expected();
    std::string flipped = a.bytes;
    flipped[flipped.size() / 3] ^= 0x01;
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(WorkLinux("flipped.7z")), flipped));
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(WorkLinux("longer.7z")), a.bytes + "trailing"));
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(WorkLinux("shorter.7z")), a.bytes.substr(0, a.bytes.size() - 9)));
    struct Case {
        const char* name;
        std::string served;
        bool chunked;
        ExpectedArchive expected;
        UINT final;
    } cases[] = {
        {"Size and Sha256", a.file, false, good, WM_UPDATE_FINISHED},
        {"Size only", a.file, false, Archive(good.Size, ""), WM_UPDATE_FINISHED},
        {"Sha256 only, no length sent", a.file, true, Archive(std::nullopt, good.Sha256), WM_UPDATE_FINISHED},
        {"one flipped byte", WorkLinux("flipped.7z"), false, good, WM_DOWNLOAD_FAILED},
        {"longer than Size", WorkLinux("longer.7z"), false, good, WM_DOWNLOAD_FAILED},
        {"longer than Size, no length sent", WorkLinux("longer.7z"), true, good, WM_DOWNLOAD_FAILED},
        {"shorter than Size", WorkLinux("shorter.7z"), false, good, WM_DOWNLOAD_FAILED},
        {"another digest", a.file, false, Archive(good.Size, std::string(64, 'a')), WM_DOWNLOAD_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string token = scripted::Token("check");
        scripted::FileSettings s = Settings(c.served, "\"c-1\"");
        s.chunked = c.chunked;
        ASSERT_TRUE(scripted::Serve(token, s));
        const std::wstring inst = Installation(L"r_check");
        const auto before = Snapshot(inst);
        EXPECT_EQ(Finals(RunWorker(scripted::Url(token, a.name), inst, c.expected)), std::vector<UINT>{c.final});
        if (c.final == WM_UPDATE_FINISHED)
            ExpectInstalled(inst, a);
        else
            EXPECT_TRUE(Snapshot(inst) == before);  // nothing left behind either
        // A mismatch is never worth asking again for: one request each.
        EXPECT_EQ(scripted::Heads(token).size(), 1u);
    }
}

// nginx as shipped: a strong ETag and, under noetag/, Last-Modified continue the partial
// archive (206); a validator it no longer has gets the whole file (200).
TEST(Resume, AgainstNginx) {
    const Update a = Load("a", "2.0.0.0");
    const std::string base = "https://127.0.0.1:" + std::to_string(zktest::NginxPort());
    const std::wstring log = zktest::WinePath(zktest::Env("ZK_TEST_NGINX") + "/access.log");
    struct Case {
        const char* name;
        std::string path;
        bool stale;
        const char* status;
    } cases[] = {
        {"ETag", "/install/resume_a.7z", false, "206"},
        {"Last-Modified", "/noetag/install/resume_a.7z", false, "206"},
        {"stale ETag", "/install/resume_a.7z", true, "200"},
    };
    const uint64_t keep = a.bytes.size() * 4 / 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring inst = Installation(L"r_nginx");
        const std::string url = base + c.path;
        // The validator nginx gives the file, as a first run would have recorded it.
        zk_download_options opt{};
        opt.struct_size = sizeof opt;
        zk_download_result res{};
        res.struct_size = sizeof res;
        const std::string probe = zktest::Env("ZK_TEST_WORK") + "/probe.7z";
        const std::wstring probeWin = zktest::WinePath(probe);
        ASSERT_EQ(zk_http_download_ex(url.c_str(), std::string(probeWin.begin(), probeWin.end()).c_str(), &opt, &res),
                  ZK_OK);
        ASSERT_NE(res.validator[0], '\0');
        EXPECT_EQ((res.flags & ZK_DLR_LAST_MODIFIED) != 0, c.path.find("noetag") != std::string::npos);
        const DownloadRecord rec{W(url), c.stale ? "\"0-0\"" : res.validator, res.total};
        ASSERT_TRUE(WriteDownloadRecord(inst + kDownloadRecordName, rec));
        ASSERT_TRUE(zktest::WriteFileBytes(inst + kArchiveName, a.bytes.substr(0, keep)));

        EXPECT_EQ(Finals(RunWorker(W(url), inst, a.Expected())), std::vector<UINT>{WM_UPDATE_FINISHED});
        ExpectInstalled(inst, a);
        // nginx's own line for the request: status and body bytes sent.
        const std::string text = zktest::ReadFileBytes(log);
        const size_t line = text.rfind("\"GET " + c.path + " ");
        ASSERT_NE(line, std::string::npos);
        const size_t after = text.find('"', line + 1) + 2;
        const std::string fields = text.substr(after, text.find(' ', text.find(' ', after) + 1) - after);
        const uint64_t sent = c.stale ? a.bytes.size() : a.bytes.size() - keep;
        EXPECT_EQ(fields, std::string(c.status) + " " + std::to_string(sent));
    }
}

// What a run finds beside the archive decides where the download begins; anything it cannot
// trust starts afresh, and then neither the archive nor the record stays.
TEST(ResumeRecord, DecidesWhereTheDownloadBegins) {
    const std::wstring url = L"https://cdn.example/\u66f4\u65b0/u.7z";
    const DownloadRecord good{url, "\"v1\"", 5000};
    enum Edit { kNone, kCut, kFlip, kJunk };
    struct Case {
        const char* name;
        bool record;
        DownloadRecord rec;
        Edit edit;
        int fileBytes;  // -1: no archive
        std::optional<uint64_t> expectedSize;
        uint64_t offset;
        std::string digest = std::string(64, 'a');  // the manifest's Sha256
    } cases[] = {
        {"matching", true, good, kNone, 1000, std::nullopt, 1000},
        {"matching, Size as recorded", true, good, kNone, 1000, 5000, 1000},
        {"whole archive: its last byte again", true, good, kNone, 5000, std::nullopt, 4999},
        {"no record", false, good, kNone, 1000, std::nullopt, 0},
        {"another URL", true, {L"https://cdn.example/u.7z", "\"v1\"", 5000}, kNone, 1000, std::nullopt, 0},
        {"no validator", true, {url, "", 5000}, kNone, 1000, std::nullopt, 0},
        {"archive longer than recorded", true, good, kNone, 5001, std::nullopt, 0},
        {"Size not as recorded", true, good, kNone, 1000, 6000, 0},
        {"empty archive", true, good, kNone, 0, std::nullopt, 0},
        {"no archive", true, good, kNone, -1, std::nullopt, 0},
        {"record cut short", true, good, kCut, 1000, std::nullopt, 0},
        {"record damaged", true, good, kFlip, 1000, std::nullopt, 0},
        {"not a record", true, good, kJunk, 1000, std::nullopt, 0},
        {"no digest in the manifest", true, good, kNone, 1000, std::nullopt, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring dir = FreshFolder(L"record") + L"\\";
        const std::wstring archive = dir + L"u.7z", record = dir + kDownloadRecordName;
        if (c.fileBytes >= 0) Put(archive, std::string(static_cast<size_t>(c.fileBytes), 'x'));
        if (c.record) {
            ASSERT_TRUE(WriteDownloadRecord(record, c.rec));
            std::string bytes = zktest::ReadFileBytes(record);
            if (c.edit == kCut) bytes.pop_back();
            if (c.edit == kFlip) bytes[bytes.size() / 2] ^= 0x01;
            if (c.edit == kJunk) bytes = "ZKDR junk that only starts like a record";
            ASSERT_TRUE(zktest::WriteFileBytes(record, bytes));
        }
        const ResumePoint at = PrepareResume(archive, record, url, Archive(c.expectedSize, c.digest));
        EXPECT_EQ(at.offset, c.offset);
        EXPECT_EQ(PathExists(archive), c.offset > 0);
        EXPECT_EQ(PathExists(record), c.offset > 0);
        if (c.offset) {
            EXPECT_EQ(at.validator, "\"v1\"");
            EXPECT_EQ(at.size, 5000u);
            DownloadRecord back;
            ASSERT_TRUE(ReadDownloadRecord(record, &back));
            EXPECT_EQ(back.url, url);
        }
    }
}

// A planted record naming a player's file, then a run that fails and one that installs: the
// file stays whatever the record says.
TEST(ResumeRecord, PlantedRecordThroughTheWorker) {
    const Update a = Load("a", "2.0.0.0");
    for (bool served : {false, true}) {
        SCOPED_TRACE(served ? "installs" : "404");
        const std::wstring inst = Installation(L"r_planted");
        Put(inst + L"user.ini", "the player's settings");
        ASSERT_TRUE(WriteDownloadRecord(inst + kDownloadRecordName, {L"https://cdn.example/user.ini", "\"p\"", 1u << 20}));
        const std::string token = scripted::Token("planted");
        if (served) {
            ASSERT_TRUE(scripted::Serve(token, Settings(a.file, "\"a-1\"")));
        }
        EXPECT_EQ(Finals(RunWorker(scripted::Url(token, a.name), inst, a.Expected())),
                  std::vector<UINT>{static_cast<UINT>(served ? WM_UPDATE_FINISHED : WM_DOWNLOAD_FAILED)});
        EXPECT_EQ(zktest::ReadFileBytes(inst + L"user.ini"), "the player's settings");
        EXPECT_FALSE(PathExists(inst + kDownloadRecordName));
    }
}

// A record of another URL, damaged or planted, never names a file to delete: only the archive
// (under its fixed name) and the record go.
TEST(ResumeRecord, DeletesNothingButTheArchiveAndItsRecord) {
    const std::wstring dir = FreshFolder(L"stale") + L"\\";
    for (const wchar_t* name : {L"old.7z", L"user.ini", L"Zorvik.exe"}) {
        SCOPED_TRACE(testing::Message() << name);
        const std::wstring url = std::wstring(L"https://cdn.example/") + name;
        ASSERT_TRUE(WriteDownloadRecord(dir + kDownloadRecordName, {url, "\"o\"", 300}));
        Put(dir + name, std::string(300, 'o'));
        Put(dir + kArchiveName, std::string(100, 'p'));
        PrepareResume(dir + kArchiveName, dir + kDownloadRecordName, L"https://cdn.example/new.7z",
                      Archive(std::nullopt, std::string(64, 'a')));
        EXPECT_EQ(zktest::ReadFileBytes(dir + name), std::string(300, 'o'));
        EXPECT_FALSE(PathExists(dir + kArchiveName));
        EXPECT_FALSE(PathExists(dir + kDownloadRecordName));
    }
}

}  // namespace

namespace {

// The spans a Range header of the form bytes=a-b names (a missing b: to the end).
ByteSpan Asked(const std::string& range, uint64_t size) {
    const size_t dash = range.find('-');
    const uint64_t first = std::stoull(range.substr(6, dash - 6));
    const std::string last = range.substr(dash + 1);
    return {first, last.empty() ? size : std::stoull(last) + 1};
}

// A large archive goes over several connections; the first run meets drops on them and then a
// server gone, and leaves the archive at its whole length with the spans still missing in the
// record. The next run asks for exactly those spans, each with If-Range, and installs.
TEST(Resume, SegmentsAcrossRuns) {
    const Update big = Load("big", "2.0.0.0");
    const uint64_t size = big.bytes.size();
    const std::string token = scripted::Token("segments");
    scripted::FileSettings s = Settings(big.file, "\"big-1\"", "", "", {size / 5, size * 3 / 5}, 503);
    s.rate = 16u << 20;  // per connection: more of them bring more
    ASSERT_TRUE(scripted::Serve(token, s));
    const std::wstring inst = Installation(L"r_segments");

    EXPECT_EQ(Finals(RunWorker(scripted::Url(token, big.name), inst, big.Expected())),
              std::vector<UINT>{WM_DOWNLOAD_FAILED});
    const std::vector<std::string> firstHeads = scripted::Heads(token);
    ASSERT_GT(firstHeads.size(), 2u);
    EXPECT_EQ(scripted::Header(firstHeads[0], "Range"), "bytes=0-");
    EXPECT_EQ(scripted::Header(firstHeads[0], "If-Range"), "-");
    DownloadRecord rec;
    ASSERT_TRUE(ReadDownloadRecord(inst + kDownloadRecordName, &rec));
    ASSERT_TRUE(rec.missing.has_value());
    EXPECT_EQ(rec.validator, "\"big-1\"");
    EXPECT_EQ(rec.size, size);
    const ByteRangeSet missing(*rec.missing);
    EXPECT_GT(missing.Bytes(), 0u);
    EXPECT_LT(missing.Bytes(), size);
    // Every byte the record does not list as missing is the archive's own.
    const std::string partial = zktest::ReadFileBytes(inst + kArchiveName);
    ASSERT_EQ(partial.size(), size);
    for (const ByteSpan& have : missing.Missing(ByteSpan{0, size}))
        ASSERT_TRUE(partial.compare(have.begin, have.size(), big.bytes, have.begin, have.size()) == 0)
            << have.begin << "-" << have.end;

    ASSERT_TRUE(scripted::Serve(token, Settings(big.file, "\"big-1\"")));
    const std::vector<Posted> posted = RunWorker(scripted::Url(token, big.name), inst, big.Expected());
    EXPECT_EQ(Finals(posted), std::vector<UINT>{WM_UPDATE_FINISHED});
    const std::vector<std::string> heads = scripted::Heads(token);
    ASSERT_GT(heads.size(), firstHeads.size());
    ByteRangeSet asked;
    for (size_t i = firstHeads.size(); i < heads.size(); ++i) {
        EXPECT_EQ(scripted::Header(heads[i], "If-Range"), "\"big-1\"") << i;
        const std::string range = scripted::Header(heads[i], "Range");
        ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
        const ByteSpan span = Asked(range, size);
        EXPECT_TRUE(missing.Covers(span)) << range << " asks for bytes the archive holds";
        asked.Add(span);
    }
    EXPECT_EQ(asked.Bytes(), missing.Bytes());
    // The bar starts where the archive continues.
    const std::vector<Posted> progress = ProgressOf(posted);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().wParam, static_cast<WPARAM>((size - missing.Bytes()) * 100 / size));
    ExpectInstalled(inst, big);
    EXPECT_FALSE(PathExists(inst + kArchiveName));
    EXPECT_FALSE(PathExists(inst + kDownloadRecordName));
}

// The record of spans: an archive at the recorded length goes on with exactly the spans missing;
// anything else starts afresh. A record of the first format (a prefix) still reads.
TEST(ResumeRecord, SpansDecideWhatIsAskedFor) {
    const std::wstring url = L"https://cdn.example/u.7z";
    const std::vector<ByteSpan> two = {{100, 200}, {4000, 5000}};
    struct Case {
        const char* name;
        std::optional<std::vector<ByteSpan>> missing;
        int fileBytes;
        std::vector<ByteSpan> expected;  // empty: start afresh
    } cases[] = {
        {"spans, whole length", two, 5000, two},
        {"spans, the archive cut short", two, 3000, {}},
        {"none missing: the last byte again", std::vector<ByteSpan>{}, 5000, {{4999, 5000}}},
        {"everything missing", std::vector<ByteSpan>{{0, 5000}}, 5000, {}},
        {"prefix record", std::nullopt, 1000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring dir = FreshFolder(L"spans") + L"\\";
        const std::wstring archive = dir + L"u.7z", record = dir + kDownloadRecordName;
        Put(archive, std::string(static_cast<size_t>(c.fileBytes), 'x'));
        ASSERT_TRUE(WriteDownloadRecord(record, {url, "\"v1\"", 5000, c.missing}));
        DownloadRecord back;
        ASSERT_TRUE(ReadDownloadRecord(record, &back));
        EXPECT_EQ(back.missing.has_value(), c.missing.has_value());
        if (c.missing) {
            EXPECT_TRUE(*back.missing == *c.missing);
        }
        const ResumePoint at = PrepareResume(archive, record, url, Archive(5000, std::string(64, 'a')));
        EXPECT_TRUE(at.missing == c.expected);
        if (!c.missing) {
            EXPECT_EQ(at.offset, 1000u);  // the first format: the archive's length says how far
        } else {
            EXPECT_EQ(PathExists(record), !c.expected.empty());
        }
    }
}

}  // namespace

namespace {

// A file's place on a mirror: the mirror's base and what follows the origin's base (DownloadUrl
// up to its last "/") in the file's URL.
TEST(Mirrors, UrlOfAFileOnEachMirror) {
    const std::wstring origin = L"https://cdn.example/pub/Zorvik-2.7z";
    const std::vector<std::wstring> mirrors = {L"https://m1.example/z/", L"https://m2.example/"};
    struct Case {
        const char* name;
        std::wstring url;
        std::vector<std::wstring> mirrors;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"the package", origin, mirrors, {L"https://m1.example/z/Zorvik-2.7z", L"https://m2.example/Zorvik-2.7z"}},
        {"a delta beside it", L"https://cdn.example/pub/Zorvik-1-to-2.7z", mirrors,
         {L"https://m1.example/z/Zorvik-1-to-2.7z", L"https://m2.example/Zorvik-1-to-2.7z"}},
        {"under the base", L"https://cdn.example/pub/d/x.7z", mirrors,
         {L"https://m1.example/z/d/x.7z", L"https://m2.example/d/x.7z"}},
        {"elsewhere on the origin", L"https://cdn.example/other/x.7z", mirrors, {}},
        {"another host", L"https://other.example/pub/x.7z", mirrors, {}},
        {"no mirrors", origin, {}, {}},
        {"a mirror that is not https", origin, {L"http://m1.example/z/"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(MirrorUrls(c.url, origin, c.mirrors) == c.expected);
    }
}

// The manifest's mirrors through the worker: an origin that fails (refuses, answers 503) is left
// for the mirror, which serves the archive; a mirror that fails is left for the origin. Either
// way the archive checked by Size and Sha256 is installed.
TEST(Mirrors, UsedWhenTheOriginFails) {
    const Update a = Load("a", "2.0.0.0");
    const std::string refused = "https://127.0.0.1:1/file/none/";
    struct Case {
        const char* name;
        const char* origin;  // "refused", "503", "good"
        const char* mirror;
    } cases[] = {
        {"origin refuses", "refused", "good"},
        {"origin answers 503", "503", "good"},
        {"mirror answers 503", "good", "503"},
        {"mirror refuses", "good", "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = [&](const char* how, std::string* token) {
            if (std::string(how) == "refused") return refused;
            *token = scripted::Token("mirror");
            scripted::FileSettings s = Settings(a.file, "\"a-1\"");
            if (std::string(how) == "503") s.then = 503;
            EXPECT_TRUE(scripted::Serve(*token, s));
            const std::wstring u = scripted::Url(*token, a.name);
            const std::string url(u.begin(), u.end());
            return url.substr(0, url.rfind('/') + 1);
        };
        std::string originToken, mirrorToken;
        const std::string originBase = base(c.origin, &originToken);
        const std::string mirrorBase = base(c.mirror, &mirrorToken);
        ExpectedArchive expected = a.Expected();
        expected.Mirrors = {W(mirrorBase)};
        const std::wstring inst = Installation(L"r_mirrors");
        EXPECT_EQ(Finals(RunWorker(W(originBase + a.name), inst, expected)), std::vector<UINT>{WM_UPDATE_FINISHED});
        ExpectInstalled(inst, a);
        EXPECT_FALSE(PathExists(inst + kArchiveName));
        // The source that works was asked.
        const std::string& served = std::string(c.origin) == "good" ? originToken : mirrorToken;
        EXPECT_FALSE(scripted::Heads(served).empty());
    }
}

}  // namespace

// A quit while the archive arrives (the installation began with the download): taken back within
// moments, the download stopped, the bytes on disk and their record kept; the next run asks only
// for the rest, with If-Range, and installs.
TEST(Resume, QuitWhileTheArchiveArrivesThenTheNextRunGoesOn) {
    const std::string file = ArchiveLinux("arriving.7z");
    const std::string bytes = zktest::ReadFileBytes(zktest::WinePath(file));
    const ExpectedArchive expected = Archive(bytes.size(), Sha256Of(bytes));
    std::map<std::wstring, std::string> tree;
    for (const auto& f : Snapshot(Archives() + L"arriving\\"))
        if (f.second != "<dir>" && !f.second.empty() && f.first != L"versionConfig.dat") tree.insert(f);
    const std::string token = scripted::Token("arrivequit");
    scripted::FileSettings slow = Settings(file, "\"arr-1\"");
    slow.rate = 400000;
    ASSERT_TRUE(scripted::Serve(token, slow));
    const std::wstring inst = Installation(L"r_arrivequit");
    const auto before = Snapshot(inst);
    const std::wstring url = scripted::Url(token, "arriving.7z");

    UpdateControl control;
    RecordingWindow w;
    std::thread run([&] { RunUpdate(url, w.hwnd(), inst, &control, expected); });
    auto inPlace = [&] {
        size_t n = 0;
        for (const auto& f : tree) n += zktest::ReadFileBytes(inst + f.first) == f.second;
        return n;
    };
    for (int i = 0; i < 500 && inPlace() == 0; ++i) Sleep(20);
    EXPECT_GT(inPlace(), 0u);
    EXPECT_LT(inPlace(), tree.size());
    const ULONGLONG t0 = GetTickCount64();
    EXPECT_FALSE(control.RequestStop());  // begun: the window waits for the worker's word
    run.join();
    EXPECT_LE(GetTickCount64() - t0, 5000u);
    EXPECT_EQ(Finals(w.Collect()), std::vector<UINT>{WM_EXTRACT_FAILED});
    auto after = Snapshot(inst);
    EXPECT_EQ(after.erase(kArchiveName), 1u);
    EXPECT_EQ(after.erase(kDownloadRecordName), 1u);
    EXPECT_EQ(after, before);

    const size_t seen = scripted::Heads(token).size();
    ASSERT_TRUE(scripted::Serve(token, Settings(file, "\"arr-1\"")));
    EXPECT_EQ(Finals(RunWorker(url, inst, expected)), std::vector<UINT>{WM_UPDATE_FINISHED});
    const std::vector<std::string> heads = scripted::Heads(token);
    ASSERT_GT(heads.size(), seen);
    for (size_t i = seen; i < heads.size(); ++i) EXPECT_EQ(scripted::Header(heads[i], "If-Range"), "\"arr-1\"");
    for (const auto& f : tree) EXPECT_TRUE(zktest::ReadFileBytes(inst + f.first) == f.second) << f.first;
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"versionConfig.dat"), "2.0.0.0");
    EXPECT_FALSE(PathExists(inst + kArchiveName));
}

// The archive replaced on the server while it arrives (its ETag changes under the download, which
// starts again from byte 0): what the installation read of the old bytes is void. The same bytes
// under a new ETag: taken back, then installed from the whole archive; other bytes: the check
// fails and the installation is as it was, never a mix of the two.
TEST(Resume, ArchiveReplacedWhileItArrives) {
    const std::string file = ArchiveLinux("arriving.7z");
    const std::string bytes = zktest::ReadFileBytes(zktest::WinePath(file));
    const ExpectedArchive expected = Archive(bytes.size(), Sha256Of(bytes));
    std::string other = bytes;
    for (size_t i = other.size() / 3; i < other.size() / 3 + 4096; ++i) other[i] = static_cast<char>(other[i] ^ 0x5a);
    const std::string otherFile = WorkLinux("arriving-other.7z");
    Put(zktest::WinePath(otherFile), other);
    const struct {
        const char* name;
        const std::string* second;
        UINT final;
    } cases[] = {
        {"the same bytes under a new ETag", &file, WM_UPDATE_FINISHED},
        {"other bytes", &otherFile, WM_DOWNLOAD_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string token = scripted::Token("arrivechange");
        scripted::FileSettings s = Settings(file, "\"arr-1\"");
        s.rate = 2000000;
        s.change = 2;
        s.path2 = *c.second;
        s.etag2 = "\"arr-2\"";
        ASSERT_TRUE(scripted::Serve(token, s));
        const std::wstring inst = Installation(L"r_arrivechange");
        const auto before = Snapshot(inst);
        RecordingWindow w;
        UpdateControl control;
        RunUpdate(scripted::Url(token, "arriving.7z"), w.hwnd(), inst, &control, expected);
        EXPECT_EQ(Finals(w.Collect()), std::vector<UINT>{c.final});
        // The download started again: a request after the first one without If-Range.
        const std::vector<std::string> heads = scripted::Heads(token);
        bool restarted = false;
        for (size_t i = 1; i < heads.size(); ++i) restarted |= scripted::Header(heads[i], "If-Range") == "-";
        EXPECT_TRUE(restarted);
        if (c.final == WM_UPDATE_FINISHED) {
            for (const auto& f : Snapshot(Archives() + L"arriving\\")) {
                if (f.second != "<dir>") {
                    EXPECT_TRUE(zktest::ReadFileBytes(inst + f.first) == f.second) << f.first;
                }
            }
        } else {
            auto after = Snapshot(inst);
            after.erase(kArchiveName);
            after.erase(kDownloadRecordName);
            EXPECT_EQ(after, before);
        }
        EXPECT_FALSE(PathExists(inst + kArchiveName));
    }
}
