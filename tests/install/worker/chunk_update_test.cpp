// The update from chunks through the worker, against nginx serving zorvik-publish's own output
// (make-chunk-builds.sh): every case ends as exactly the new build with the player's file kept,
// fetching about the bytes that changed; a chunk that arrives wrong ends in the full package's
// blocks; a run that ends mid-fetch or mid-assembly leaves the installation as it was and the
// next run fetches no chunk twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "build_index.h"
#include "install_names.h"
#include "install_test_util.h"
#include "signed_build.h"
#include "update_recovery.h"
#include "update_worker.h"
#include "worker_harness.h"

using namespace insttest;

namespace {

using Files = std::map<std::wstring, std::string>;

std::wstring Builds() { return zktest::WinePath(zktest::Env("ZK_TEST_CHUNK_BUILDS")) + L"\\"; }

std::wstring Served(const std::wstring& where, const std::wstring& name) {
    return L"https://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) + L"/install/" + where + L"/" + name;
}

// nginx's access log: the body bytes of every GET below a folder since a point.
struct Fetched {
    uint64_t bytes = 0;
    int packageRequests = 0;
    int listRequests = 0;
};

std::string AccessLog() { return zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_TEST_NGINX") + "/access.log")); }

Fetched FetchedSince(size_t at, const std::string& where) {
    Fetched f;
    std::istringstream lines(AccessLog().substr(at));
    const std::string prefix = "/install/" + where + "/";
    for (std::string line; std::getline(lines, line);) {
        const size_t get = line.find("\"GET ");
        if (get == std::string::npos) continue;
        const size_t pathEnd = line.find(' ', get + 5);
        const std::string path = line.substr(get + 5, pathEnd - get - 5);
        if (path.rfind(prefix, 0) != 0) continue;
        std::istringstream rest(line.substr(line.find("\" ", pathEnd) + 2));
        int status = 0;
        uint64_t bytes = 0;
        rest >> status >> bytes;
        f.bytes += bytes;
        if (path.find(".7z") != std::string::npos) ++f.packageRequests;
        if (path.find(".list") != std::string::npos) ++f.listRequests;
    }
    return f;
}

ExpectedArchive Expected(const std::wstring& where, const std::wstring& version, bool repair,
                         const std::wstring& folder = L"pub") {
    const std::wstring pub = Builds() + folder + L"\\";
    const std::wstring list = L"Zorvik-" + version + L".files.json", package = L"Zorvik-" + version + L".7z";
    ExpectedArchive e;
    e.Size = zktest::ReadFileBytes(pub + package).size();
    e.Sha256 = Sha256OfFile(pub + package);
    e.Files = SignedFile{Served(where, list), zktest::ReadFileBytes(pub + list).size(), Sha256OfFile(pub + list)};
    e.Repair = repair;
    return e;
}

const wchar_t* Version(wchar_t build) {
    return build == L'A' ? L"1.0.0.0" : build == L'B' ? L"1.0.1.0" : L"1.0.2.0";
}

Files Build(wchar_t b) { return Snapshot(Builds() + std::wstring(1, b)); }

// The installation without the launcher's own records (index, kept chunk lists).
Files Installed(const std::wstring& inst) {
    Files f = Snapshot(inst);
    f.erase(kIndexName);
    f.erase(kChunkListsName);
    return f;
}

UINT Update(const std::wstring& inst, const std::wstring& where, wchar_t to, bool repair = false) {
    const ExpectedArchive e = Expected(where, Version(to), repair);
    RecordingWindow w;
    RunUpdate(Served(where, std::wstring(L"Zorvik-") + Version(to) + L".7z"), w.hwnd(), inst, nullptr, e);
    const std::vector<UINT> finals = Finals(w.Collect());
    return finals.size() == 1 ? finals[0] : 0;
}

class ScopedHook {
public:
    explicit ScopedHook(const wchar_t* value) { SetEnvironmentVariableW(L"ZK_TEST_INSTALL_HOOK", value); }
    ~ScopedHook() { SetEnvironmentVariableW(L"ZK_TEST_INSTALL_HOOK", nullptr); }
};

const Files kPlayers = {{L"user.ini", "the player's"}, {L"data\\mine.txt", "the player's too"}};

Files With(Files a, const Files& b) {
    a.insert(b.begin(), b.end());
    return a;
}

}  // namespace

// One installation through A -> B -> C and a repair, and a fresh A -> C: each ends as exactly
// the build, the player's files as they were, and nginx sends (lists, chunk lists, segments,
// chunks) within 1.3 times the bytes that changed plus 128 KiB, never the full package.
TEST(ChunkUpdate, FetchesAboutWhatChanged) {
    const uint64_t kMeta = 128u << 10;
    const struct {
        const char* name;
        const wchar_t* folder;
        wchar_t from, to;  // from 0: the installation the previous row left
        bool repair;
        uint64_t changed;  // bytes of the big file that differ, and the small files
        int lists;         // chunk lists fetched when the kept ones are there (else one a file)
    } cases[] = {
        {"A -> B: 1 MiB overwritten", L"cu_chain", L'A', L'B', false, (1u << 20) + 32, 3},
        {"B -> C: 1 MB inserted, 200 kB appended, a new file", L"cu_chain", 0, L'C', false, 1200000 + 5000 + 32, 4},
        {"repair of C: a byte flipped, a small file deleted", L"cu_chain", 0, L'C', true, 256u << 10, 0},
        {"A -> C: two behind", L"cu_two", L'A', L'C', false, (1u << 20) + 1200000 + 5000 + 32, 4},
    };
    std::wstring inst;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.from) {
            inst = FreshFolder(c.folder) + L"\\";
            Lay(inst, With(Build(c.from), kPlayers));
        }
        if (c.repair) {
            std::string big = zktest::ReadFileBytes(inst + L"data\\big.pak");
            big[3000000] ^= 0x40;
            Put(inst + L"data\\big.pak", big);
            DeleteFileW((inst + L"data\\small.txt").c_str());
        }
        const size_t at = AccessLog().size();
        ASSERT_EQ(Update(inst, L"chunkpub", c.to, c.repair), static_cast<UINT>(WM_UPDATE_FINISHED));
        EXPECT_EQ(Installed(inst), With(Build(c.to), kPlayers));
        const Fetched f = FetchedSince(at, "chunkpub");
        printf("  %s: %llu bytes sent for %llu changed\n", c.name, static_cast<unsigned long long>(f.bytes),
               static_cast<unsigned long long>(c.changed));
        EXPECT_EQ(f.packageRequests, 0);
        EXPECT_LE(f.bytes, c.changed * 13 / 10 + kMeta) << f.bytes;
        EXPECT_GE(f.bytes, c.repair ? 1 : c.changed / 2) << f.bytes;
        // The chunk lists are kept beside the index: a later update of this installation reads
        // those of the files that change from there.
        EXPECT_EQ(GetFileAttributesW((inst + kChunkListsName).c_str()) != INVALID_FILE_ATTRIBUTES, true);
        EXPECT_EQ(GetFileAttributesW((inst + kChunkStoreName).c_str()), INVALID_FILE_ATTRIBUTES);
        // Only the chunk lists the kept ones lack: those of the files that are new or changed.
        EXPECT_EQ(f.listRequests, c.lists);
    }
}

// A chunk damaged on the server is asked for once more, then the full package's blocks give the
// build: the installation still ends as exactly C.
TEST(ChunkUpdate, DamagedChunkFallsBackToThePackage) {
    const std::wstring inst = FreshFolder(L"cu_bad") + L"\\";
    Lay(inst, With(Build(L'B'), kPlayers));
    const size_t at = AccessLog().size();
    ASSERT_EQ(Update(inst, L"chunkbad", L'C'), static_cast<UINT>(WM_UPDATE_FINISHED));
    EXPECT_EQ(Installed(inst), With(Build(L'C'), kPlayers));
    EXPECT_GE(FetchedSince(at, "chunkbad").packageRequests, 1);
    EXPECT_EQ(GetFileAttributesW((inst + kChunkStoreName).c_str()), INVALID_FILE_ATTRIBUTES);
}

// A run that ends mid-fetch (after the 5th chunk kept) or mid-assembly (after the first file
// written) leaves the installation as it was once the next start has recovered; the next run
// ends as B and the chunks of both runs together are about one fetch.
TEST(ChunkUpdate, EndedRunGoesOnWithoutFetchingTwice) {
    for (const wchar_t* hook : {L"abandon:chunk:5", L"abandon:extract:1"}) {
        SCOPED_TRACE(testing::Message() << zk::Utf8FromWide(hook).value_or(""));
        const std::wstring inst = FreshFolder(L"cu_ended") + L"\\";
        Lay(inst, With(Build(L'A'), kPlayers));
        const Files before = Snapshot(inst);
        const size_t at = AccessLog().size();
        {
            ScopedHook h(hook);
            EXPECT_EQ(Update(inst, L"chunkpub", L'B'), static_cast<UINT>(WM_EXTRACT_FAILED));
        }
        // The next start takes back what an ended installation left, before anything else.
        ASSERT_TRUE(RecoverInterruptedUpdate(inst));
        Files after = Snapshot(inst);
        EXPECT_TRUE(after.count(kChunkStoreName));
        after.erase(kChunkStoreName);
        EXPECT_EQ(after, before);
        const uint64_t first = FetchedSince(at, "chunkpub").bytes;
        EXPECT_GT(first, 5u * (16u << 10));
        const size_t again = AccessLog().size();
        ASSERT_EQ(Update(inst, L"chunkpub", L'B'), static_cast<UINT>(WM_UPDATE_FINISHED));
        EXPECT_EQ(Installed(inst), With(Build(L'B'), kPlayers));
        const uint64_t second = FetchedSince(again, "chunkpub").bytes;
        // Both runs together: the change once, the metadata twice at most.
        EXPECT_LE(first + second, (1u << 20) * 13 / 10 + (256u << 10)) << first << " + " << second;
    }
}

// The index vouches for the installed file of the build it lists, so the update takes that
// file's chunks from its kept list without reading it first. Made to vouch for a file altered
// behind its back (a quarter MiB overwritten, the index written over the new stamps), the update
// still ends as exactly C: what the kept list places wrongly fails its digest and is fetched.
TEST(ChunkUpdate, IndexVouchingForAnAlteredFileCostsOnlyAFetch) {
    const std::wstring inst = FreshFolder(L"cu_vouched") + L"\\";
    Lay(inst, With(Build(L'A'), kPlayers));
    ASSERT_EQ(Update(inst, L"chunkpub", L'B'), static_cast<UINT>(WM_UPDATE_FINISHED));
    std::string big = zktest::ReadFileBytes(inst + L"data\\big.pak");
    ASSERT_GT(big.size(), 3u << 20);
    big.replace(2u << 20, 256u << 10, 256u << 10, 'x');
    Put(inst + L"data\\big.pak", big);
    std::vector<IndexEntry> index;
    ASSERT_TRUE(ReadBuildIndex(inst + kIndexName, &index));
    for (IndexEntry& e : index) ASSERT_TRUE(ReadFileIdentity(inst + e.path, &e));
    ASSERT_TRUE(WriteBuildIndex(inst + kIndexName, index));
    const size_t at = AccessLog().size();
    ASSERT_EQ(Update(inst, L"chunkpub", L'C'), static_cast<UINT>(WM_UPDATE_FINISHED));
    EXPECT_EQ(Installed(inst), With(Build(L'C'), kPlayers));
    // The overwritten chunks came from the packs (one by one), not the whole package.
    const Fetched f = FetchedSince(at, "chunkpub");
    EXPECT_EQ(f.packageRequests, 0);
    EXPECT_GE(f.bytes, 1200000u + (256u << 10) / 2);
}

namespace {

bool WriteAt(HANDLE h, uint64_t at, const std::string& data) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    DWORD put = 0;
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) &&
           WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr) && put == data.size();
}

std::string ReadAt(const std::wstring& path, uint64_t at, size_t n) {
    const zk::KernelHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string out(n, '\0');
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    DWORD got = 0;
    if (!h || !SetFilePointerEx(h.get(), to, nullptr, FILE_BEGIN) || !ReadFile(h.get(), &out[0], static_cast<DWORD>(n), &got, nullptr))
        return std::string();
    out.resize(got);
    return out;
}

}  // namespace

// A file past 4 GiB through the 32-bit build: the installed one (sparse, two random MiB, one past
// 4 GiB) is cut and hashed, the one new MiB past 4 GiB fetched, the file put together from both
// and checked against the list; every byte lands at its 64-bit place.
TEST(ChunkUpdate, FilePast4GiB) {
    const uint64_t size = (4ull << 30) + (64u << 20);
    const uint64_t r1 = 100u << 20, r2 = (4ull << 30) + (16u << 20), r3 = (4ull << 30) + (32u << 20);
    const std::string b1 = zktest::ReadFileBytes(Builds() + L"huge-r1.bin"),
                      b2 = zktest::ReadFileBytes(Builds() + L"huge-r2.bin"),
                      b3 = zktest::ReadFileBytes(Builds() + L"huge-r3.bin");
    const std::wstring inst = FreshFolder(L"cu_huge") + L"\\";
    Put(inst + L"versionConfig.dat", "1.0.0.0");
    const std::wstring pak = inst + L"data\\huge.pak";
    {
        Put(pak, "");
        const zk::KernelHandle h(CreateFileW(pak.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(size);
        ASSERT_TRUE(SetFilePointerEx(h.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(h.get()));
        ASSERT_TRUE(WriteAt(h.get(), r1, b1) && WriteAt(h.get(), r2, b2));
    }
    const ExpectedArchive e = Expected(L"chunkhuge", L"2.0.0.0", false, L"huge");
    const size_t at = AccessLog().size();
    RecordingWindow w;
    RunUpdate(Served(L"chunkhuge", L"Zorvik-2.0.0.0.7z"), w.hwnd(), inst, nullptr, e);
    const std::vector<Posted> posted = w.Collect();
    EXPECT_EQ(Finals(posted), std::vector<UINT>{WM_UPDATE_FINISHED});
    // The installation's bar follows the bytes written, 64-bit counts and all.
    const std::vector<WPARAM> percents = InstallPercents(posted);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0u);
    EXPECT_EQ(percents.back(), 100u);
    EXPECT_GT(percents.size(), 10u);
    WIN32_FILE_ATTRIBUTE_DATA d = {};
    ASSERT_TRUE(GetFileAttributesExW(pak.c_str(), GetFileExInfoStandard, &d));
    EXPECT_EQ((static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow, size);
    EXPECT_TRUE(ReadAt(pak, r1, b1.size()) == b1);
    EXPECT_TRUE(ReadAt(pak, r2, b2.size()) == b2);
    EXPECT_TRUE(ReadAt(pak, r3, b3.size()) == b3);
    EXPECT_TRUE(ReadAt(pak, r3 + (1u << 20), 4096) == std::string(4096, '\0'));
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"versionConfig.dat"), "2.0.0.0");
    const Fetched f = FetchedSince(at, "chunkhuge");
    printf("  past 4 GiB: %llu bytes sent for 1 MiB changed\n", static_cast<unsigned long long>(f.bytes));
    EXPECT_EQ(f.packageRequests, 0);
    EXPECT_GE(f.bytes, 1u << 20);
    EXPECT_LE(f.bytes, (1u << 20) * 13 / 10 + (128u << 10));
    Wipe(FreshFolder(L"cu_huge"));
}
