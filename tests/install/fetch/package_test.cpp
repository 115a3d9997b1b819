// Reading single files of the full package: the byte-range sets, the plan of a package's parts,
// an installation of only some files from a copy that holds nothing but their parts and the
// headers, and the comparison of an installation with its file list.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "build_index.h"
#include "build_selection.h"
#include "byte_ranges.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "install_test_util.h"
#include "index_util.h"
#include "install_transaction.h"
#include "package_copy.h"
#include "package_plan.h"
#include "scripted_files.h"
#include "seven_zip_archive.h"
#include "signed_build.h"
#include "update_messages.h"

using namespace insttest;

namespace {

using Files = std::map<std::wstring, std::string>;
using Spans = std::vector<ByteSpan>;

TEST(ByteRanges, SetsJoinAndSubtract) {
    ByteRangeSet set;
    set.Add({10, 20});
    set.Add({30, 40});
    set.Add({20, 25});  // touches: one span
    set.Add({5, 8});
    EXPECT_EQ(set.Spans(), (Spans{{5, 8}, {10, 25}, {30, 40}}));
    EXPECT_EQ(set.Bytes(), 3u + 15u + 10u);
    set.Add({7, 31});  // bridges all three
    EXPECT_EQ(set.Spans(), (Spans{{5, 40}}));
    set.Add({50, 50});  // empty: nothing
    EXPECT_EQ(set.Spans().size(), 1u);

    const ByteRangeSet have(Spans{{0, 10}, {20, 30}});
    const struct {
        ByteSpan want;
        Spans missing;
        uint64_t held;
    } cases[] = {
        {{0, 10}, {}, 10},
        {{5, 25}, {{10, 20}}, 10},
        {{0, 40}, {{10, 20}, {30, 40}}, 20},
        {{12, 18}, {{12, 18}}, 0},
        {{30, 35}, {{30, 35}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(have.Missing(c.want), c.missing) << c.want.begin << "-" << c.want.end;
        EXPECT_EQ(have.BytesOf(c.want), c.held);
        EXPECT_EQ(have.Covers(c.want), c.missing.empty());
    }
    EXPECT_EQ(have.Missing(ByteRangeSet(Spans{{5, 25}, {28, 35}})), (Spans{{10, 20}, {30, 35}}));
    EXPECT_EQ(JoinNear({{0, 10}, {15, 20}, {100, 110}, {111, 120}}, 5), (Spans{{0, 20}, {100, 120}}));
    EXPECT_EQ(JoinNear({{0, 10}, {16, 20}}, 5), (Spans{{0, 10}, {16, 20}}));
}

// The package's bytes, of which only some may be read: what a copy holds that has fetched
// nothing else. A read of anything else fails, as an unfetched part must never be read.
class PartialSource final : public ArchiveSource {
public:
    PartialSource(std::string bytes, ByteRangeSet readable) : bytes_(std::move(bytes)), readable_(std::move(readable)) {}
    uint64_t Size() const override { return bytes_.size(); }
    HRESULT ReadAt(uint64_t pos, void* data, uint32_t size, uint32_t* got) override {
        *got = 0;
        if (pos >= bytes_.size()) return S_OK;
        size = static_cast<uint32_t>(std::min<uint64_t>(size, bytes_.size() - pos));
        if (!readable_.Covers({pos, pos + size})) {
            ++refused;
            return E_FAIL;
        }
        memcpy(data, bytes_.data() + pos, size);
        *got = size;
        return S_OK;
    }
    int refused = 0;

private:
    std::string bytes_;
    ByteRangeSet readable_;
};

std::wstring Pkg() { return Archives() + L"pkg\\"; }

BuildList PackageList() {
    BuildList list;
    EXPECT_TRUE(ParseBuildList(zktest::ReadFileBytes(Pkg() + L"files.json"), &list));
    return list;
}

ArchiveLayout LayoutOf(const std::wstring& archive) {
    SevenZipArchive a;
    a.SetArchivePath(archive);
    ArchiveLayout layout;
    EXPECT_TRUE(a.DetectFormat());
    EXPECT_TRUE(a.ReadLayout(&layout));
    return layout;
}

// Build C as its list has it, the player's own files beside it.
Files BuildC() {
    Files c;
    for (const auto& e : Snapshot(Pkg() + L"c")) c.insert(e);
    return c;
}

// A plan names exactly the blocks of the wanted files, and the files install from a copy that
// holds only those blocks and the headers: the reader asks for nothing else.
TEST(Package, OnlyTheWantedFilesPartsAreRead) {
    const std::wstring archive = Pkg() + L"full.7z";
    const std::string bytes = zktest::ReadFileBytes(archive);
    const ArchiveLayout layout = LayoutOf(archive);
    ASSERT_EQ(layout.physicalSize, bytes.size());
    const BuildList list = PackageList();
    const struct {
        const char* name;
        std::vector<std::wstring> wanted;
    } cases[] = {
        {"one file", {L"data\\b.pak"}},
        {"an empty file, a non-ASCII name, the executable", {L"data\\empty.cfg", L"音乐\\主题 曲.ogg", L"Zorvik.exe"}},
        {"every file", [&] {
             std::vector<std::wstring> all;
             for (const BuildFile& f : list.files) all.push_back(f.path);
             return all;
         }()},
        {"nothing", {}},
    };
    const Files c = BuildC();
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        PackagePlan plan;
        ASSERT_TRUE(PlanPackageItems(layout, bytes.size(), t.wanted, &plan));
        ASSERT_EQ(plan.items.size(), t.wanted.size());
        uint64_t packed = 0;
        for (uint32_t i : plan.items) {
            const ArchiveItemLayout& item = layout.items[i];
            if (item.hasBlock) {
                for (const ArchiveItemLayout& first : layout.items)
                    if (first.hasBlock && first.block == item.block && first.blockPackSize) packed += first.blockPackSize;
            }
        }
        EXPECT_EQ(plan.packed, packed);
        EXPECT_GE(plan.bytes, plan.packed);
        EXPECT_LE(plan.bytes, plan.packed + kJoinSlack * plan.spans.size());

        // The installation: build C with the wanted files damaged or missing, and the player's.
        const std::wstring inst = FreshFolder(L"p_only") + L"\\";
        Files before = c;
        for (size_t i = 0; i < t.wanted.size(); ++i) {
            if (i % 2)
                before.erase(t.wanted[i]);
            else
                before[t.wanted[i]] = "damaged";
        }
        before[L"user.ini"] = "the player's";
        Lay(inst, before);
        ByteRangeSet readable(plan.spans);
        readable.Add({0, 32});
        readable.Add({bytes.size() - layout.headersSize + 32, bytes.size()});
        auto source = std::make_shared<PartialSource>(bytes, readable);
        const BuildSelection selection = SelectDifferences(inst, list, false, nullptr);
        std::vector<std::wstring> needed;
        for (const BuildFile& f : selection.needed) needed.push_back(f.path);
        std::vector<std::wstring> sortedWanted = t.wanted, sortedNeeded = needed;
        std::sort(sortedWanted.begin(), sortedWanted.end());
        std::sort(sortedNeeded.begin(), sortedNeeded.end());
        ASSERT_EQ(sortedNeeded, sortedWanted);

        bool mismatch = false;
        InstallOptions options;
        options.build = &list;
        options.buildMismatch = &mismatch;
        options.source = source;
        options.only = &needed;
        options.measured = &selection.measured;
        EXPECT_TRUE(InstallArchive(inst, inst + kPackageCopyName, options).ok());
        EXPECT_FALSE(mismatch);
        EXPECT_EQ(source->refused, 0);
        Files after = Snapshot(inst);
        after.erase(kIndexName);
        Files want = c;
        want[L"user.ini"] = "the player's";
        EXPECT_EQ(after, want);
        // The index vouches for every file of the build now: nothing is read the next time.
        const BuildSelection again = SelectDifferences(inst, list, false, nullptr);
        EXPECT_TRUE(again.needed.empty());
        EXPECT_EQ(again.hashedBytes, 0u);
    }
}

TEST(Package, NoPlanWhereTheLayoutDoesNotPlaceTheFiles) {
    const std::wstring archive = Pkg() + L"full.7z";
    const uint64_t size = zktest::ReadFileBytes(archive).size();
    const ArchiveLayout layout = LayoutOf(archive);
    PackagePlan plan;
    EXPECT_FALSE(PlanPackageItems(layout, size, {L"data\\not-there.pak"}, &plan));
    EXPECT_FALSE(PlanPackageItems(layout, size, {L"data\\a.pak", L"DATA\\A.PAK"}, &plan));
    EXPECT_FALSE(PlanPackageItems(layout, size + 1, {L"data\\a.pak"}, &plan));  // not the manifest's package
    EXPECT_FALSE(PlanPackageItems(layout, size, {L"data"}, &plan));             // a folder is no file
    ArchiveLayout moved = layout;
    moved.headersSize += 1;  // the blocks do not lie where the numbers say
    EXPECT_FALSE(PlanPackageItems(moved, size, {L"data\\a.pak"}, &plan));
    // Other formats name no blocks.
    EXPECT_FALSE(PlanPackageItems(LayoutOf(Archives() + L"infozip.zip"),
                                  zktest::ReadFileBytes(Archives() + L"infozip.zip").size(), {L"data\\a.pak"}, &plan));
    // A solid archive: a file's block holds others too, and all of it is needed.
    const std::wstring solid = Archives() + L"lzma2.7z";
    const ArchiveLayout solidLayout = LayoutOf(solid);
    ASSERT_TRUE(PlanPackageItems(solidLayout, zktest::ReadFileBytes(solid).size(), {L"data\\a.pak"}, &plan));
    ASSERT_EQ(plan.items.size(), 1u);
    const uint32_t block = solidLayout.items[plan.items[0]].block;
    int sharing = 0;
    uint64_t blockSize = 0;
    for (const ArchiveItemLayout& item : solidLayout.items) {
        if (!item.hasBlock || item.block != block) continue;
        ++sharing;
        blockSize += item.blockPackSize;
    }
    EXPECT_GT(sharing, 1);
    EXPECT_EQ(plan.packed, blockSize);
}

// What an installation lacks of its list: sizes decide without reading, the index vouches for
// files that are still the files it recorded (a rewrite with the size and last-write time set
// back is not), a repair reads every file.
TEST(Selection, FindsWhatDiffers) {
    const BuildList list = PackageList();
    const Files c = BuildC();
    enum Change { kNone, kMissing, kOtherSize, kSameSizeOtherBytes, kSameSizeSameTime };
    const struct {
        const char* name;
        Change change;
        bool index;
        bool hashAll;
        bool found;       // data\a.pak is needed
        bool readsEvery;  // every file was read
    } cases[] = {
        {"as listed, no index: every file read", kNone, false, false, false, true},
        {"as listed, index: nothing read", kNone, true, false, false, false},
        {"as listed, repair: every file read", kNone, true, true, false, true},
        {"missing", kMissing, true, false, true, false},
        {"another size", kOtherSize, true, false, true, false},
        {"same size, other bytes, a new time", kSameSizeOtherBytes, true, false, true, false},
        {"same size and time, other bytes: the index no longer vouches", kSameSizeSameTime, true, false, true, false},
        {"same size and time, other bytes: a repair finds it", kSameSizeSameTime, true, true, true, true},
    };
    uint64_t total = 0;
    for (const BuildFile& f : list.files) total += f.size;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const std::wstring inst = FreshFolder(L"p_select") + L"\\";
        Lay(inst, c);
        Lay(inst, {{L"user.ini", "the player's"}});
        if (t.index) {
            ASSERT_TRUE(insttest::WriteIndexAsInstalled(inst, list));
        }
        const std::wstring pak = inst + L"data\\a.pak";
        const FILETIME was = WriteTime(pak);
        std::string bytes = c.at(L"data\\a.pak");
        switch (t.change) {
        case kNone: break;
        case kMissing: DeleteFileW(pak.c_str()); break;
        case kOtherSize: Put(pak, bytes + "x"); break;
        case kSameSizeOtherBytes:
        case kSameSizeSameTime: {
            bytes[bytes.size() / 2] ^= 1;
            Put(pak, bytes);
            if (t.change == kSameSizeSameTime) {
                const zk::KernelHandle h(CreateFileW(pak.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &was));
            } else {
                FILETIME later = was;
                later.dwHighDateTime += 1;
                const zk::KernelHandle h(CreateFileW(pak.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &later));
            }
            break;
        }
        }
        uint64_t lastDone = 0, lastTotal = 0;
        const BuildSelection s = SelectDifferences(inst, list, t.hashAll, [&](uint64_t done, uint64_t all) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = all;
        });
        std::vector<std::wstring> needed;
        for (const BuildFile& f : s.needed) needed.push_back(f.path);
        EXPECT_EQ(needed, t.found ? std::vector<std::wstring>{L"data\\a.pak"} : std::vector<std::wstring>{});
        EXPECT_EQ(s.needed.size() + s.measured.size(), list.files.size());
        const uint64_t pakSize = c.at(L"data\\a.pak").size();
        if (t.readsEvery)
            EXPECT_EQ(s.hashedBytes, total);
        else
            EXPECT_EQ(s.hashedBytes, t.change == kSameSizeOtherBytes || t.change == kSameSizeSameTime ? pakSize : 0u);
        EXPECT_EQ(lastDone, lastTotal);
        for (const IndexEntry& m : s.measured) {
            uint64_t size = 0, time = 0;
            ASSERT_TRUE(FileStamp(inst + m.path, &size, &time));
            EXPECT_EQ(m.size, size);
            EXPECT_EQ(m.writeTime, time);
        }
    }
}

// ---- The copy of the package on the server -----------------------------------------------

// The package's bytes in the copy's file at a span.
std::string CopyBytes(const std::wstring& inst, ByteSpan s) {
    return zktest::ReadFileBytes(inst + kPackageCopyName).substr(static_cast<size_t>(s.begin), static_cast<size_t>(s.size()));
}

std::string PkgLinuxPath() { return zktest::Env("ZK_TEST_ARCHIVES") + "/pkg/full.7z"; }

// A line that drops inside a part: the same run asks for the rest of that part alone. A run
// that ends there (the server gone) leaves a record of what is on disk, and the next run asks
// for nothing else, with If-Range on the package's version.
TEST(PackageCopy, GoesOnWhereALineOrARunStopped) {
    const std::string bytes = zktest::ReadFileBytes(Pkg() + L"full.7z");
    const std::string sha = Sha256Of(bytes);
    const ByteSpan part{41225, 191237};  // the block of data\a.pak
    const std::string token = scripted::Token("pcopy");
    scripted::FileSettings served;
    served.path = PkgLinuxPath();
    served.etag = "\"pkg-1\"";
    served.cuts = {100000};
    ASSERT_TRUE(scripted::Serve(token, served));
    const std::wstring url = scripted::Url(token, "full.7z");
    const std::wstring inst = FreshFolder(L"p_copy") + L"\\";
    {
        PackageCopy copy(inst, url, bytes.size(), sha);
        ASSERT_TRUE(copy.Open());
        EXPECT_EQ(copy.Fetch({part}, nullptr), PackageCopy::FetchResult::kDone);
        EXPECT_EQ(CopyBytes(inst, part), bytes.substr(part.begin, part.size()));
    }
    std::vector<std::string> heads = scripted::Heads(token);
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(scripted::Header(heads[0], "Range"), "bytes=" + std::to_string(bytes.size() - bytes.size() / 16) + "-");
    EXPECT_EQ(scripted::Header(heads[0], "If-Range"), "-");
    EXPECT_EQ(scripted::Header(heads[1], "Range"), "bytes=41225-191236");
    EXPECT_EQ(scripted::Header(heads[1], "If-Range"), "\"pkg-1\"");
    EXPECT_EQ(scripted::Header(heads[2], "Range"), "bytes=100000-191236");

    // The next run: the line drops again, and the server is gone afterwards.
    const std::string token2 = scripted::Token("pcopy");
    served.cuts = {150000};
    served.then = 503;
    ASSERT_TRUE(scripted::Serve(token2, served));
    const std::wstring url2 = scripted::Url(token2, "full.7z");
    const ByteSpan other{191238, 261245};  // the block of data\b.pak
    DiscardPackageCopy(inst);
    {
        PackageCopy copy(inst, url2, bytes.size(), sha);
        ASSERT_TRUE(copy.Open());
        EXPECT_EQ(copy.Fetch({{120000, 191238}, other}, nullptr), PackageCopy::FetchResult::kFailed);
    }
    PackageRecord rec;
    ASSERT_TRUE(ReadPackageRecord(inst + kPackageRecordName, &rec));
    EXPECT_EQ(rec.validator, "\"pkg-1\"");
    const ByteRangeSet listed(rec.present);
    EXPECT_TRUE(listed.Covers({120000, 150000}));
    EXPECT_FALSE(listed.Covers({150000, 150001}));
    EXPECT_EQ(CopyBytes(inst, {120000, 150000}), bytes.substr(120000, 30000));
    // The run after it: only what the record lacks, nothing asked for twice.
    const std::string token3 = scripted::Token("pcopy");
    served.cuts = {};
    served.then = 0;
    ASSERT_TRUE(scripted::Serve(token3, served));
    const std::wstring url3 = scripted::Url(token3, "full.7z");
    ASSERT_TRUE(WritePackageRecord(inst + kPackageRecordName, inst + kPackageRecordTempName,
                                   {url3, rec.validator, rec.size, rec.sha256, rec.present}));
    {
        PackageCopy copy(inst, url3, bytes.size(), sha);
        ASSERT_TRUE(copy.Open());
        EXPECT_EQ(copy.Fetch({{120000, 191238}, other}, nullptr), PackageCopy::FetchResult::kDone);
        EXPECT_EQ(CopyBytes(inst, {120000, other.end}), bytes.substr(120000, other.end - 120000));
        EXPECT_EQ(copy.Stats().requests, 1u);
    }
    heads = scripted::Heads(token3);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(scripted::Header(heads[0], "Range"), "bytes=150000-261244");
    EXPECT_EQ(scripted::Header(heads[0], "If-Range"), "\"pkg-1\"");

    // Every part wanted is on disk now: a later run still asks the server for a few of its bytes
    // with If-Range before it trusts them; a package changed there (another ETag) is of no use.
    for (const char* etag : {"\"pkg-1\"", "\"pkg-2\""}) {
        SCOPED_TRACE(etag);
        const std::string token4 = scripted::Token("pcopy");
        served.etag = etag;
        ASSERT_TRUE(scripted::Serve(token4, served));
        const std::wstring url4 = scripted::Url(token4, "full.7z");
        PackageRecord now;
        ASSERT_TRUE(ReadPackageRecord(inst + kPackageRecordName, &now));
        ASSERT_TRUE(WritePackageRecord(inst + kPackageRecordName, inst + kPackageRecordTempName,
                                       {url4, now.validator, now.size, now.sha256, now.present}));
        PackageCopy copy(inst, url4, bytes.size(), sha);
        ASSERT_TRUE(copy.Open());
        const bool same = std::string(etag) == "\"pkg-1\"";
        EXPECT_EQ(copy.Fetch({{120000, 191238}, other}, nullptr),
                  same ? PackageCopy::FetchResult::kDone : PackageCopy::FetchResult::kChanged);
        heads = scripted::Heads(token4);
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(scripted::Header(heads[0], "Range"), "bytes=120000-120031");
        EXPECT_EQ(scripted::Header(heads[0], "If-Range"), "\"pkg-1\"");
    }
}

// More than 4 MiB missing goes over several connections, whose parts fill in any order: a run that
// meets drops and then the server gone leaves a record of exactly what is on disk, and the next
// run asks for the rest alone, each request with If-Range.
TEST(PackageCopy, LargePartsOverSeveralConnections) {
    const std::string servedPath = zktest::Env("ZK_TEST_ARCHIVES") + "/resume_big.7z";
    const std::string bytes = zktest::ReadFileBytes(zktest::WinePath(servedPath));
    ASSERT_GT(bytes.size(), 40u << 20);
    const uint64_t size = bytes.size();
    const std::string sha = Sha256Of(bytes);
    const ByteSpan wanted{0, size - size / 64};
    const std::string token = scripted::Token("pmany");
    scripted::FileSettings served;
    served.path = servedPath;
    served.etag = "\"big-1\"";
    served.rate = 16u << 20;
    served.cuts = {size / 4, size / 2};
    served.then = 503;
    ASSERT_TRUE(scripted::Serve(token, served));
    const std::wstring inst = FreshFolder(L"p_many") + L"\\";
    {
        PackageCopy copy(inst, scripted::Url(token, "big.7z"), size, sha);
        ASSERT_TRUE(copy.Open());
        EXPECT_EQ(copy.Fetch({wanted}, nullptr), PackageCopy::FetchResult::kFailed);
        EXPECT_GT(copy.Stats().connections, 2u);
    }
    PackageRecord rec;
    ASSERT_TRUE(ReadPackageRecord(inst + kPackageRecordName, &rec));
    const ByteRangeSet listed(rec.present);
    const uint64_t had = listed.BytesOf(wanted);
    EXPECT_GT(had, 0u);
    EXPECT_LT(had, wanted.size());
    for (const ByteSpan& p : rec.present)
        ASSERT_TRUE(CopyBytes(inst, p) == bytes.substr(p.begin, p.size())) << p.begin << "-" << p.end;

    const std::string token2 = scripted::Token("pmany");
    served.cuts = {};
    served.then = 0;
    ASSERT_TRUE(scripted::Serve(token2, served));
    const std::wstring url2 = scripted::Url(token2, "big.7z");
    ASSERT_TRUE(WritePackageRecord(inst + kPackageRecordName, inst + kPackageRecordTempName,
                                   {url2, rec.validator, rec.size, rec.sha256, rec.present}));
    {
        PackageCopy copy(inst, url2, size, sha);
        ASSERT_TRUE(copy.Open());
        EXPECT_EQ(copy.Fetch({wanted}, nullptr), PackageCopy::FetchResult::kDone);
        EXPECT_EQ(copy.Stats().bytes, wanted.size() - had);
    }
    EXPECT_TRUE(CopyBytes(inst, wanted) == bytes.substr(0, wanted.size()));
    for (const std::string& h : scripted::Heads(token2)) {
        EXPECT_EQ(scripted::Header(h, "If-Range"), "\"big-1\"");
        const std::string range = scripted::Header(h, "Range");
        const size_t dash = range.find('-');
        ASSERT_NE(dash, std::string::npos) << range;
        const ByteSpan asked{std::stoull(range.substr(6, dash - 6)), std::stoull(range.substr(dash + 1)) + 1};
        EXPECT_EQ(listed.BytesOf(asked), 0u) << range << " asks again for bytes on disk";
    }
}

// Any doubt starts over: a package replaced on the server (its validator changed) makes the copy
// useless; a record of another package, or damaged, is not believed; a server that ignores
// ranges or names no validator gives no copy at all.
TEST(PackageCopy, DoubtStartsOver) {
    const std::string bytes = zktest::ReadFileBytes(Pkg() + L"full.7z");
    const std::string sha = Sha256Of(bytes);
    const std::wstring inst = FreshFolder(L"p_doubt") + L"\\";
    const std::string token = scripted::Token("pdoubt");
    scripted::FileSettings served;
    served.path = PkgLinuxPath();
    served.etag = "\"pkg-1\"";
    ASSERT_TRUE(scripted::Serve(token, served));
    const std::wstring url = scripted::Url(token, "full.7z");
    {
        PackageCopy copy(inst, url, bytes.size(), sha);
        ASSERT_TRUE(copy.Open());
    }
    served.etag = "\"pkg-2\"";  // replaced between runs
    ASSERT_TRUE(scripted::Serve(token, served));
    {
        PackageCopy copy(inst, url, bytes.size(), sha);
        ASSERT_TRUE(copy.Open());  // the record is believed until the server says otherwise
        EXPECT_EQ(copy.Fetch({{0, 100}}, nullptr), PackageCopy::FetchResult::kChanged);
    }
    const size_t before = scripted::Heads(token).size();
    const struct {
        const char* name;
        std::function<void()> spoil;
    } records[] = {
        {"another package's digest", [&] {
             PackageRecord r;
             ASSERT_TRUE(ReadPackageRecord(inst + kPackageRecordName, &r));
             r.sha256 = Sha256Of("other");
             ASSERT_TRUE(WritePackageRecord(inst + kPackageRecordName, inst + kPackageRecordTempName, r));
         }},
        {"damaged", [&] {
             std::string r = zktest::ReadFileBytes(inst + kPackageRecordName);
             r[r.size() / 2] ^= 1;
             ASSERT_TRUE(zktest::WriteFileBytes(inst + kPackageRecordName, r));
         }},
        {"a copy of another length", [&] { ASSERT_TRUE(zktest::WriteFileBytes(inst + kPackageCopyName, "short")); }},
    };
    size_t seen = before;
    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        {
            PackageCopy copy(inst, url, bytes.size(), sha);
            ASSERT_TRUE(copy.Open());
        }
        r.spoil();
        {
            PackageCopy copy(inst, url, bytes.size(), sha);
            ASSERT_TRUE(copy.Open());
        }
        const std::vector<std::string> heads = scripted::Heads(token);
        // Each Open that did not believe the record asked for the tail afresh.
        ASSERT_GE(heads.size(), seen + 1);
        EXPECT_EQ(scripted::Header(heads.back(), "If-Range"), "-");
        seen = heads.size();
    }
    const struct {
        const char* name;
        std::string etag, range;
    } servers[] = {
        {"ranges ignored", "\"pkg-1\"", "ignore"},
        {"no validator", "", "honour"},
    };
    for (const auto& c : servers) {
        SCOPED_TRACE(c.name);
        DiscardPackageCopy(inst);
        served.etag = c.etag;
        served.range = c.range;
        ASSERT_TRUE(scripted::Serve(token, served));
        PackageCopy copy(inst, url, bytes.size(), sha);
        EXPECT_FALSE(copy.Open());
        EXPECT_FALSE(PathExists(inst + kPackageCopyName));
        EXPECT_FALSE(PathExists(inst + kPackageRecordName));
    }
    // The length the manifest names is the package's: another one's copy is never made.
    served.etag = "\"pkg-1\"";
    served.range = "honour";
    ASSERT_TRUE(scripted::Serve(token, served));
    DiscardPackageCopy(inst);
    PackageCopy wrong(inst, url, bytes.size() + 1, sha);
    EXPECT_FALSE(wrong.Open());
}

}  // namespace
