// The update worker end to end: download from the shared nginx, move aside, extract, clean up,
// and exactly one final message; failures leave the installation exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "build_index.h"
#include "disk_room.h"
#include "fs_helpers.h"
#include "held_files.h"
#include "install_names.h"
#include "zk_net.h"
#include "install_test_util.h"
#include "links.h"
#include "index_util.h"
#include "package_plan.h"
#include "seven_zip_archive.h"
#include "signed_build.h"
#include "update_recovery.h"
#include "update_worker.h"
#include "worker_harness.h"
#include "zkbase/files.h"

using namespace insttest;

namespace {

using Files = std::map<std::wstring, std::string>;

std::wstring Url(const std::wstring& name) {
    return L"https://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) + L"/install/" + name;
}

// An installation with older files, a moved-aside name already taken, and an unrelated file.
std::wstring Installation(const wchar_t* name) {
    std::wstring inst = FreshFolder(name) + L"\\";
    Put(inst + L"Zorvik.exe", "old exe");
    Put(inst + L"_Zorvik.exe", "an older leftover");
    Put(inst + L"Bin\\app.dll", "old dll");
    Put(inst + L"data\\a.pak", "old pak");
    Put(inst + L"data\\other.pak", "other");
    Put(inst + L"versionConfig.dat", "1.0.0.0");
    return inst;
}

std::vector<Posted> RunWorker(const std::wstring& url, const std::wstring& inst) {
    RecordingWindow w;
    RunUpdate(url, w.hwnd(), inst);
    return w.Collect();
}

std::vector<UINT> Only(UINT m) { return {m}; }

TEST(Worker, InstallsAndReportsProgress) {
    std::wstring inst = Installation(L"w_ok");
    std::vector<Posted> posted = RunWorker(Url(L"lzma2.7z"), inst);
    ASSERT_EQ(Finals(posted), Only(WM_UPDATE_FINISHED));
    ASSERT_EQ(posted.back().message, static_cast<UINT>(WM_UPDATE_FINISHED));
    // The download's whole percents: 0 first, never backwards, ending at 100 (its speed may come
    // between them); then the installation's, of the bytes written: 0 first, rising to 100.
    ASSERT_GE(posted.size(), 5u);
    EXPECT_EQ(posted.front().message, static_cast<UINT>(WM_UPDATE_PROGRESS));
    EXPECT_EQ(posted.front().wParam, 0u);
    size_t i = 0;
    WPARAM last = 0;
    for (; i + 1 < posted.size() && posted[i].message != WM_INSTALL_PROGRESS; ++i) {
        if (posted[i].message == WM_UPDATE_RATE) continue;
        EXPECT_EQ(posted[i].message, static_cast<UINT>(WM_UPDATE_PROGRESS));
        EXPECT_EQ(posted[i].lParam, 100);
        EXPECT_GE(posted[i].wParam, last);
        last = posted[i].wParam;
    }
    EXPECT_EQ(last, 100u);
    const std::vector<WPARAM> installed = InstallPercents(posted);
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.front(), 0u);
    EXPECT_EQ(installed.back(), 100u);
    EXPECT_TRUE(std::is_sorted(installed.begin(), installed.end()));
    EXPECT_EQ(std::adjacent_find(installed.begin(), installed.end()), installed.end());  // each once
    for (; i + 1 < posted.size(); ++i) {
        EXPECT_EQ(posted[i].message, static_cast<UINT>(WM_INSTALL_PROGRESS));
        EXPECT_EQ(posted[i].lParam, 100);
    }

    std::wstring tree = Archives() + L"tree\\";
    for (const wchar_t* f : {L"Zorvik.exe", L"Bin\\app.dll", L"data\\a.pak", L"readme.txt"})
        EXPECT_EQ(zktest::ReadFileBytes(inst + f), zktest::ReadFileBytes(tree + f)) << f;
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"_Zorvik.exe"), "an older leftover");
    // The archive holds the folder data, which replaces the old one as a whole.
    EXPECT_FALSE(PathExists(inst + L"data\\other.pak"));
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"versionConfig.dat"), "1.0.0.0");
    EXPECT_FALSE(PathExists(inst + L"__Zorvik.exe"));
    EXPECT_FALSE(PathExists(inst + L"Bin\\_app.dll"));
    EXPECT_FALSE(PathExists(inst + L"data\\_a.pak"));
    EXPECT_FALSE(PathExists(inst + kArchiveName));
    EXPECT_FALSE(PathExists(inst + L"temp"));
}

TEST(Worker, NonAsciiUrlIsSentAsUtf8) {
    std::wstring inst = FreshFolder(L"w_utf8") + L"\\";
    std::vector<Posted> posted = RunWorker(Url(L"\u66f4\u65b0%201.7z"), inst);
    EXPECT_EQ(Finals(posted), Only(WM_UPDATE_FINISHED));
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"readme.txt"), zktest::ReadFileBytes(Archives() + L"tree\\readme.txt"));
}

// Every failure: one message, and the installation exactly as before (the archive may stay).
TEST(Worker, FailuresLeaveTheInstallationAsItWas) {
    const struct {
        const wchar_t* archive;
        UINT message;
    } cases[] = {
        {L"missing.7z", WM_DOWNLOAD_FAILED},  {L"truncated.7z", WM_EXTRACT_FAILED},
        {L"crc.7z", WM_EXTRACT_FAILED},       {L"damaged.7z", WM_EXTRACT_FAILED},
        {L"unknown.bin", WM_EXTRACT_FAILED},  {L"escape0.zip", WM_EXTRACT_FAILED},
        {L"escape1.zip", WM_EXTRACT_FAILED},  {L"escape2.zip", WM_EXTRACT_FAILED},
        {L"escape3.zip", WM_EXTRACT_FAILED},
    };
    for (const auto& c : cases) {
        std::wstring inst = Installation(L"w_fail");
        auto before = Snapshot(inst);
        std::vector<Posted> posted = RunWorker(Url(c.archive), inst);
        EXPECT_EQ(Finals(posted), Only(c.message)) << c.archive;
        auto after = Snapshot(inst);
        after.erase(kArchiveName);
        EXPECT_TRUE(before == after) << c.archive;
    }
}

TEST(Worker, UnusableUrlsFailBeforeAnyRequest) {
    std::wstring log = zktest::WinePath(zktest::Env("ZK_TEST_NGINX") + "/access.log");
    std::string logBefore = zktest::ReadFileBytes(log);
    std::wstring port = std::to_wstring(zktest::NginxPort());
    const std::wstring urls[] = {L"http://127.0.0.1:" + port + L"/install/lzma2.7z",
                                 L"https://127.0.0.1:" + port + L"/install/",
                                 L"https://127.0.0.1:" + port + L"/install/..",
                                 L"https://127.0.0.1:" + port + L"/install/a%3Fb|c.7z",
                                 L"https://127.0.0.1:" + port + L"/install/con.7z",
                                 L"https://127.0.0.1:" + port + L"/install/com1.zip",
                                 L"https://127.0.0.1:" + port + L"/install/lzma2.7z.",
                                 L"https://127.0.0.1:" + port + L"/install/zk_update.journal",
                                 L"https://127.0.0.1:" + port + L"/install/ZK_update.download"};
    for (const auto& url : urls) {
        std::wstring inst = Installation(L"w_url");
        auto before = Snapshot(inst);
        EXPECT_EQ(Finals(RunWorker(url, inst)), Only(WM_DOWNLOAD_FAILED)) << url;
        EXPECT_TRUE(before == Snapshot(inst)) << url;
    }
    EXPECT_EQ(zktest::ReadFileBytes(log), logBefore);
}

// The URL's last component is only checked: the archive never takes the name of an installation
// file or a player's file, whether the download fails (404) or the update installs.
TEST(Worker, ArchiveNeverTakesTheNameItsUrlEndsIn) {
    const struct {
        const wchar_t* path;
        UINT message;
    } cases[] = {
        {L"missing/Zorvik.exe", WM_DOWNLOAD_FAILED},     {L"missing/versionConfig.dat", WM_DOWNLOAD_FAILED},
        {L"missing/user.ini", WM_DOWNLOAD_FAILED},       {L"named/Zorvik.exe", WM_UPDATE_FINISHED},
        {L"named/versionConfig.dat", WM_UPDATE_FINISHED}, {L"named/user.ini", WM_UPDATE_FINISHED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path);
        std::wstring inst = Installation(L"w_named");
        Put(inst + L"user.ini", "the player's settings");
        EXPECT_EQ(Finals(RunWorker(Url(c.path), inst)), Only(c.message));
        EXPECT_EQ(zktest::ReadFileBytes(inst + L"Zorvik.exe"), "old exe");
        EXPECT_EQ(zktest::ReadFileBytes(inst + L"versionConfig.dat"), "1.0.0.0");
        EXPECT_EQ(zktest::ReadFileBytes(inst + L"user.ini"), "the player's settings");
        if (c.message == WM_UPDATE_FINISHED) {
            EXPECT_EQ(zktest::ReadFileBytes(inst + L"x.dll"), "new x");
        }
    }
}

// One request to the shared nginx as its log has it.
struct Logged {
    std::string path;
    int status = 0;
    uint64_t bytes = 0;
    std::string range;  // "-" when none was asked
    std::string conn;
};

std::vector<Logged> LoggedSince(size_t at) {
    const std::wstring log = zktest::WinePath(zktest::Env("ZK_TEST_NGINX") + "/access.log");
    std::vector<Logged> out;
    std::istringstream lines(zktest::ReadFileBytes(log).substr(at));
    for (std::string line; std::getline(lines, line);) {
        Logged l;
        const size_t get = line.find("\"GET ");
        if (get == std::string::npos) continue;
        const size_t pathEnd = line.find(' ', get + 5);
        l.path = line.substr(get + 5, pathEnd - get - 5);
        std::istringstream rest(line.substr(line.find("\" ", pathEnd) + 2));
        rest >> l.status >> l.bytes;
        const size_t r = line.find("range=\"");
        l.range = line.substr(r + 7, line.find('"', r + 7) - r - 7);
        l.conn = line.substr(line.find("conn=") + 5);
        out.push_back(l);
    }
    return out;
}

size_t LogSize() { return zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_TEST_NGINX") + "/access.log")).size(); }

// The signed build B as the update server holds it (make-archives.sh: build/).
SignedFile Served(const std::wstring& name) {
    const std::wstring path = Archives() + L"build\\" + name;
    return {Url(L"build/" + name), zktest::ReadFileBytes(path).size(), Sha256OfFile(path)};
}

// With the manifest's file list the worker ends with exactly build B or with the installation as
// it was: a delta only over exactly its From version, the full package once when the delta does
// not give B, and a list or package that is not B never installs. Files in neither stay.
TEST(Worker, EndsAsTheSignedBuild) {
    const Files a = {{L"versionConfig.dat", "1.0.0.0"}, {L"Zorvik.exe", "old exe"}, {L"data\\a.pak", "old pak"},
                     {L"Bin\\app.dll", "dll"}, {L"user.ini", "the player's"}};
    const Files b = {{L"versionConfig.dat", "2.0.0.0"}, {L"Zorvik.exe", "new exe"}, {L"data\\a.pak", "new pak"},
                     {L"data\\new.pak", "new in B"}, {L"Bin\\app.dll", "dll"}, {L"user.ini", "the player's"}};
    const struct {
        const char* name;
        Files installed;
        const wchar_t* full;
        bool damagedList;
        UINT message;
        std::vector<std::string> fetched;  // after the list, in order
    } cases[] = {
        {"A: the delta", a, L"full.zip", false, WM_UPDATE_FINISHED, {"delta.zip"}},
        {"A with a damaged file: the delta, then the full package", [&] {
             Files f = a;
             f[L"Bin\\app.dll"] = "dlX";
             return f;
         }(), L"full.zip", false, WM_UPDATE_FINISHED, {"delta.zip", "full.zip"}},
        {"A0: the full package", {{L"versionConfig.dat", "0.9.0.0"}, {L"Zorvik.exe", "older exe"}, {L"user.ini", "the player's"}},
         L"full.zip", false, WM_UPDATE_FINISHED, {"full.zip"}},
        {"a package that is not B", {{L"versionConfig.dat", "0.9.0.0"}, {L"user.ini", "the player's"}}, L"wrong.zip", false,
         WM_EXTRACT_FAILED, {"wrong.zip"}},
        {"a list that is not the signed one", a, L"full.zip", true, WM_DOWNLOAD_FAILED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring inst = FreshFolder(L"w_build") + L"\\";
        Lay(inst, c.installed);
        const Files before = Snapshot(inst);
        ExpectedArchive expected;
        const SignedFile full = Served(c.full);
        expected.Size = full.Size;
        expected.Sha256 = full.Sha256;
        expected.Files = Served(L"files.json");
        if (c.damagedList) expected.Files->Sha256[0] = expected.Files->Sha256[0] == 'a' ? 'b' : 'a';
        expected.Deltas = {{L"1.0.0.0", Served(L"delta.zip")}};
        expected.InstalledVersion = c.installed.count(L"versionConfig.dat") ? std::wstring(c.installed.at(L"versionConfig.dat").begin(), c.installed.at(L"versionConfig.dat").end()) : L"";
        const size_t logAt = LogSize();
        RecordingWindow w;
        RunUpdate(full.Url, w.hwnd(), inst, nullptr, expected);
        EXPECT_EQ(Finals(w.Collect()), Only(c.message));
        // Whole files only: a zip package gives no plan of its parts, so the ranged reads of it
        // end after its tail and its first bytes.
        std::vector<std::string> fetched;
        int ranged = 0;
        for (const Logged& l : LoggedSince(logAt)) {
            if (l.path.rfind("/install/build/", 0) != 0) continue;
            if (l.status == 206)
                ++ranged;
            else
                fetched.push_back(l.path.substr(15));
        }
        EXPECT_LE(ranged, 2);
        ASSERT_FALSE(fetched.empty());
        EXPECT_EQ(fetched.front(), "files.json");
        EXPECT_EQ(std::vector<std::string>(fetched.begin() + 1, fetched.end()), c.fetched);
        Files after = Snapshot(inst);
        after.erase(kArchiveName);
        after.erase(kIndexName);
        if (c.message == WM_UPDATE_FINISHED) {
            Files want = b;
            want[L"Bin"] = "<dir>";
            want[L"data"] = "<dir>";
            EXPECT_EQ(after, want);
            EXPECT_TRUE(PathExists(inst + kIndexName));
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// What stands at the index's and the staged version file's names decides nothing: a huge (700 MB,
// sparse) or damaged index reads as none and the update hashes instead; a folder planted at
// either name is never removed with what it holds (at the staged version file's the update
// fails before anything is touched).
TEST(Worker, PlantedIndexOrStagedVersionEntries) {
    const Files a = {{L"versionConfig.dat", "1.0.0.0"}, {L"Zorvik.exe", "old exe"}, {L"data\\a.pak", "old pak"},
                     {L"Bin\\app.dll", "dll"}};
    Files b = {{L"versionConfig.dat", "2.0.0.0"}, {L"Zorvik.exe", "new exe"}, {L"data\\a.pak", "new pak"},
               {L"data\\new.pak", "new in B"}, {L"Bin\\app.dll", "dll"}, {L"Bin", "<dir>"}, {L"data", "<dir>"}};
    const Files planted = {{L"keep.txt", "the player's"}};
    const struct {
        const char* name;
        std::function<void(const std::wstring& inst)> plant;
        UINT message;
        Files kept;  // besides B (or A, when the update fails)
    } cases[] = {
        {"a 700 MB index", [](const std::wstring& inst) {
             const zk::KernelHandle h(CreateFileW((inst + kIndexName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                                  nullptr));
             LARGE_INTEGER at;
             at.QuadPart = 700ll << 20;
             ASSERT_TRUE(h && SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(h.get()));
         }, WM_UPDATE_FINISHED, {}},
        {"a damaged index", [](const std::wstring& inst) { Put(inst + kIndexName, std::string(4096, 'x')); },
         WM_UPDATE_FINISHED, {}},
        {"a folder at the index's name", [&](const std::wstring& inst) { Lay(inst + kIndexName + L"\\", planted); },
         WM_UPDATE_FINISHED, {{kIndexName, "<dir>"}, {std::wstring(kIndexName) + L"\\keep.txt", "the player's"}}},
        {"a folder at the staged version file's name",
         [&](const std::wstring& inst) { Lay(inst + kStagedVersionName + L"\\", planted); }, WM_EXTRACT_FAILED,
         {{kStagedVersionName, "<dir>"}, {std::wstring(kStagedVersionName) + L"\\keep.txt", "the player's"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring inst = FreshFolder(L"w_planted") + L"\\";
        Lay(inst, a);
        c.plant(inst);
        if (HasFatalFailure()) return;
        ExpectedArchive expected;
        const SignedFile full = Served(L"full.zip");
        expected.Size = full.Size;
        expected.Sha256 = full.Sha256;
        expected.Files = Served(L"files.json");
        expected.Deltas = {{L"1.0.0.0", Served(L"delta.zip")}};
        expected.InstalledVersion = L"1.0.0.0";
        RecordingWindow w;
        RunUpdate(full.Url, w.hwnd(), inst, nullptr, expected);
        EXPECT_EQ(Finals(w.Collect()), Only(c.message));
        Files after = Snapshot(inst);
        after.erase(kArchiveName);
        if (after.count(kIndexName) && after[kIndexName] != "<dir>") after.erase(kIndexName);
        Files want = c.message == WM_UPDATE_FINISHED ? b : a;
        if (c.message != WM_UPDATE_FINISHED) {
            want[L"Bin"] = "<dir>";
            want[L"data"] = "<dir>";
        }
        for (const auto& k : c.kept) want[k.first] = k.second;
        EXPECT_EQ(after, want);
    }
}

// A file another program holds without delete sharing is named with its holder; under Wine 8
// the Restart Manager names none, hence "another program". A free or missing file has none.
TEST(HolderOf, NamesOnlyAHeldFile) {
    const std::wstring root = FreshFolder(L"held");
    Put(root + L"\\held.pak", "h");
    Put(root + L"\\free.pak", "f");
    const zk::KernelHandle held = HoldOpen(root + L"\\held.pak");
    ASSERT_TRUE(held);
    const std::optional<std::wstring> holder = HolderOf(root + L"\\held.pak");
    ASSERT_TRUE(holder.has_value());
    EXPECT_FALSE(holder->empty());
    EXPECT_FALSE(HolderOf(root + L"\\free.pak").has_value());
    EXPECT_FALSE(HolderOf(root + L"\\missing.pak").has_value());
}

// The packed bytes of the blocks holding these files in the package.
uint64_t PackedOf(const std::wstring& archive, const std::vector<std::wstring>& paths) {
    SevenZipArchive a;
    a.SetArchivePath(archive);
    ArchiveLayout layout;
    if (!a.DetectFormat() || !a.ReadLayout(&layout)) return 0;
    PackagePlan plan;
    return PlanPackageItems(layout, zktest::ReadFileBytes(archive).size(), paths, &plan) ? plan.packed : 0;
}

// With the file list, only what the installation lacks of the build is read from the full
// package, by ranges; the whole package when the needed parts are most of it, when the server
// does not serve ranges; a repair reads every file to find what differs.
TEST(Worker, FetchesOnlyWhatDiffersFromThePackage) {
    const std::wstring pkg = Archives() + L"pkg\\";
    const Files c = [&] {
        Files f;
        for (const auto& e : Snapshot(pkg + L"c")) f.insert(e);
        f[L"user.ini"] = "the player's";
        return f;
    }();
    enum Start { kLessOne, kThreeAltered, kOlder, kNothing, kRepair, kAltered };
    const struct {
        const char* name;
        Start start;
        const wchar_t* where;  // below /install/ on nginx
        std::vector<std::wstring> needed;
        bool ranged;  // else the whole package
    } cases[] = {
        {"C less one file", kLessOne, L"install/pkg/", {L"data\\b.pak"}, true},
        {"C with three files altered", kThreeAltered, L"install/pkg/",
         {L"Bin\\app.dll", L"data\\maps\\snow.map", L"音乐\\主题 曲.ogg"}, true},
        {"an older build", kOlder, L"install/pkg/", {L"data\\a.pak", L"versionConfig.dat"}, true},
        {"nothing of C: most of the package", kNothing, L"install/pkg/", {}, false},
        {"a server that ignores ranges", kLessOne, L"norange/install/pkg/", {L"data\\b.pak"}, false},
        {"repair: a byte flipped at the same time and size, a small file missing", kRepair, L"install/pkg/",
         {L"data\\a.pak", L"data\\maps\\snow.map"}, true},
        // The index vouches only for the very file it recorded: a normal update finds it too.
        {"an update: a byte flipped at the same time and size", kAltered, L"install/pkg/", {L"data\\a.pak"}, true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const std::wstring inst = FreshFolder(L"w_ranges") + L"\\";
        if (t.start != kNothing) Lay(inst, c);
        Lay(inst, {{L"user.ini", "the player's"}});
        if (t.start == kRepair || t.start == kAltered) {
            // Installed by an update before: the index vouches for every file as it was.
            BuildList list;
            ASSERT_TRUE(ParseBuildList(zktest::ReadFileBytes(pkg + L"files.json"), &list));
            ASSERT_TRUE(insttest::WriteIndexAsInstalled(inst, list));
            const std::wstring pak = inst + L"data\\a.pak";
            const FILETIME was = WriteTime(pak);
            std::string bytes = c.at(L"data\\a.pak");
            bytes[1000] ^= 0x20;
            Put(pak, bytes);
            const zk::KernelHandle h(CreateFileW(pak.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &was));
            if (t.start == kRepair) DeleteFileW((inst + L"data\\maps\\snow.map").c_str());
        }
        if (t.start == kLessOne) DeleteFileW((inst + L"data\\b.pak").c_str());
        if (t.start == kThreeAltered)
            for (const auto& n : t.needed) Put(inst + n, "altered");
        if (t.start == kOlder) {
            Put(inst + L"versionConfig.dat", "2.9.0.0");
            Put(inst + L"data\\a.pak", "the older pak");
        }
        ExpectedArchive expected;
        const std::wstring full = pkg + L"full.7z";
        expected.Size = zktest::ReadFileBytes(full).size();
        expected.Sha256 = Sha256OfFile(full);
        expected.Files = SignedFile{Url(L"pkg/files.json"), zktest::ReadFileBytes(pkg + L"files.json").size(),
                                    Sha256OfFile(pkg + L"files.json")};
        expected.Repair = t.start == kRepair;
        const std::wstring url = L"https://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) + L"/" + t.where + L"full.7z";
        const size_t logAt = LogSize();
        RecordingWindow w;
        RunUpdate(url, w.hwnd(), inst, nullptr, expected);
        const std::vector<Posted> posted = w.Collect();
        EXPECT_EQ(Finals(posted), Only(WM_UPDATE_FINISHED));
        // The installation of only the needed items shows its own percents too.
        const std::vector<WPARAM> installed = InstallPercents(posted);
        EXPECT_EQ(installed.empty() ? -1 : int(installed.front()), 0);
        EXPECT_EQ(installed.empty() ? -1 : int(installed.back()), 100);
        Files after = Snapshot(inst);
        after.erase(kIndexName);
        EXPECT_EQ(after, c);  // no copy, record or archive is left either

        uint64_t ranged = 0;
        std::vector<Logged> requests;
        for (const Logged& l : LoggedSince(logAt)) {
            if (l.path.find("full.7z") == std::string::npos) continue;
            requests.push_back(l);
            if (l.status == 206) ranged += l.bytes;
        }
        ASSERT_FALSE(requests.empty());
        // The first asks for the tail, without If-Range (the copy has no validator yet).
        EXPECT_EQ(requests.front().range, "bytes=" + std::to_string(*expected.Size - *expected.Size / 16) + "-");
        if (t.ranged) {
            for (const Logged& l : requests) EXPECT_EQ(l.status, 206) << l.range;
            // The needed blocks, the headers with the tail asked for first, the gaps joined.
            const uint64_t packed = PackedOf(full, t.needed);
            EXPECT_GE(ranged, packed);
            EXPECT_LE(ranged, packed + *expected.Size / 16 + 2 * kJoinSlack);
        } else {
            // Once the ranges are of no use, the whole package, once (a server that ignores
            // ranges may have pushed some of the first answer before it was refused).
            EXPECT_EQ(requests.back().status, 200);
            EXPECT_EQ(requests.back().bytes, *expected.Size);
            EXPECT_EQ(requests.back().range, "-");
            int whole = 0;
            for (const Logged& l : requests) whole += l.range == "-";
            EXPECT_EQ(whole, 1);
        }
        if (t.start == kRepair) {
            std::vector<WPARAM> statuses;
            for (const Posted& p : posted)
                if (p.message == WM_UPDATE_STATUS) statuses.push_back(p.wParam);
            EXPECT_EQ(statuses, (std::vector<WPARAM>{kStatusChecking, kStatusRepairing}));
        }
    }
}

// A file the update must replace, held open by another program, is named to the window (its path
// below the installation and its holder) before anything of the package is fetched. OK once the
// player has closed the program goes on with the update, fetching only what it needs, once; OK
// while it is still held asks again; Cancel, or a window that does not know the message, fails
// the update with the installation as it was and nothing fetched.
TEST(Worker, HeldFileIsNamedBeforeAnyFetch) {
    enum Answer { kCancel, kOkStillHeld, kOkReleased };
    const struct {
        const char* name;
        bool answers;  // else the window does not know the message
        std::vector<Answer> given;
        UINT final;
    } cases[] = {
        {"Cancel", true, {kCancel}, WM_EXTRACT_FAILED},
        {"a window that does not answer", false, {}, WM_EXTRACT_FAILED},
        {"OK while still held, Cancel", true, {kOkStillHeld, kCancel}, WM_EXTRACT_FAILED},
        {"OK while still held, then closed and OK", true, {kOkStillHeld, kOkReleased}, WM_UPDATE_FINISHED},
    };
    const std::wstring pkg = Archives() + L"pkg\\";
    const Files c = Snapshot(pkg + L"c");
    ExpectedArchive expected;
    const std::wstring full = pkg + L"full.7z";
    expected.Size = zktest::ReadFileBytes(full).size();
    expected.Sha256 = Sha256OfFile(full);
    expected.Files = SignedFile{Url(L"pkg/files.json"), zktest::ReadFileBytes(pkg + L"files.json").size(),
                                Sha256OfFile(pkg + L"files.json")};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const std::wstring inst = FreshFolder(L"w_held_needed") + L"\\";
        Lay(inst, c);
        Put(inst + L"data\\a.pak", "altered");
        const Files before = Snapshot(inst);
        const size_t logAt = LogSize();
        zk::KernelHandle held = HoldOpen(inst + L"data\\a.pak");
        ASSERT_TRUE(held);
        std::vector<std::pair<std::wstring, std::wstring>> asked;
        RecordingWindow w;
        if (t.answers)
            w.Answer(WM_FILE_HELD, [&](LPARAM l) -> LRESULT {
                const auto* f = reinterpret_cast<const HeldFile*>(l);
                asked.emplace_back(f->path, f->holder);
                const Answer a = asked.size() <= t.given.size() ? t.given[asked.size() - 1] : kCancel;
                if (a == kOkReleased) held.reset();
                return a == kCancel ? IDCANCEL : IDOK;
            });
        RunUpdate(Url(L"pkg/full.7z"), w.hwnd(), inst, nullptr, expected);
        EXPECT_EQ(Finals(w.Collect()), Only(t.final));
        held.reset();
        EXPECT_EQ(asked.size(), t.given.size());
        for (const auto& a : asked) {
            EXPECT_EQ(a.first, L"data\\a.pak");
            EXPECT_FALSE(a.second.empty());
        }
        uint64_t ranged = 0;
        std::vector<Logged> requests;
        for (const Logged& l : LoggedSince(logAt)) {
            if (l.path.find("full.7z") == std::string::npos) continue;
            requests.push_back(l);
            if (l.status == 206) ranged += l.bytes;
        }
        if (t.final != WM_UPDATE_FINISHED) {
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(Snapshot(inst), before);
            continue;
        }
        // Only the needed part, by ranges, once: never the whole package.
        ASSERT_FALSE(requests.empty());
        for (const Logged& l : requests) EXPECT_EQ(l.status, 206) << l.range;
        EXPECT_LE(ranged, PackedOf(full, {L"data\\a.pak"}) + *expected.Size / 16 + 2 * kJoinSlack);
        Files after = Snapshot(inst);
        after.erase(kIndexName);
        EXPECT_EQ(after, c);
    }
}

TEST(Worker, FileLockedAgainstRenamingFailsUntouched) {
    std::wstring inst = Installation(L"w_locked");
    Put(inst + L"locked.bin", "old locked");
    auto before = Snapshot(inst);
    {
        const zk::KernelHandle h = HoldOpen(inst + L"locked.bin");
        ASSERT_TRUE(h);
        EXPECT_EQ(Finals(RunWorker(Url(L"folder.zip"), inst)), Only(WM_EXTRACT_FAILED));
    }
    auto after = Snapshot(inst);
    after.erase(kArchiveName);
    EXPECT_TRUE(before == after);
}

// A folder replaced as a whole while one of its files is held open: the folder's copy is left
// over, named in "temp", and the update still counts as installed. Once the file is free, the
// next start removes the copy and the list.
TEST(Worker, HeldOpenLeftoverGoesToTemp) {
    std::wstring inst = Installation(L"w_held");
    Put(inst + L"data\\old.dat", "old");
    std::vector<Posted> posted;
    {
        const zk::KernelHandle h = HoldOpen(inst + L"data\\old.dat");
        ASSERT_TRUE(h);
        posted = RunWorker(Url(L"folder.zip"), inst);
    }
    EXPECT_EQ(Finals(posted), Only(WM_UPDATE_FINISHED));
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"data\\a.pak"), "new pak");
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"locked.bin"), "new locked");
    EXPECT_FALSE(PathExists(inst + L"data\\other.pak"));  // the old folder went as a whole
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"temp"), "_data");
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"_data\\old.dat"), "old");
    EXPECT_TRUE(RecoverInterruptedUpdate(inst));
    EXPECT_FALSE(PathExists(inst + L"_data"));
    EXPECT_FALSE(PathExists(inst + L"temp"));
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"data\\a.pak"), "new pak");
}

TEST(Worker, EmptyArchiveCountsAsInstalled) {
    std::wstring inst = Installation(L"w_empty");
    auto before = Snapshot(inst);
    EXPECT_EQ(Finals(RunWorker(Url(L"empty.zip"), inst)), Only(WM_UPDATE_FINISHED));
    EXPECT_TRUE(before == Snapshot(inst));
}

// data/a.pak listed before data: data/_a.pak moves along into _data, so removing it fails and
// its name goes to "temp"; an older _Zorvik.exe pushes the new one to __Zorvik.exe.
TEST(Worker, FileListedBeforeItsFolder) {
    std::wstring inst = Installation(L"w_order");
    EXPECT_EQ(Finals(RunWorker(Url(L"order.zip"), inst)), Only(WM_UPDATE_FINISHED));
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"data\\a.pak"), "new pak");
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"Zorvik.exe"), "new exe");
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"_Zorvik.exe"), "an older leftover");
    EXPECT_FALSE(PathExists(inst + L"_data"));
    EXPECT_FALSE(PathExists(inst + L"__Zorvik.exe"));
    EXPECT_FALSE(PathExists(inst + L"data\\other.pak"));
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"temp"), "data\\_a.pak");  // 7-Zip gives system separators
}

// The thread installs into the folder it was given (the launcher's), never one of its own.
TEST(Worker, ThreadEntryInstallsIntoItsFolderAndPostsOneFinalMessage) {
    std::wstring inst = Installation(L"w_thread");
    RecordingWindow w;
    ASSERT_TRUE(StartUpdateWorker(Url(L"lzma2.7z"), w.hwnd(), inst));
    std::vector<Posted> posted = w.Collect(30000);
    Sleep(200);
    std::vector<Posted> late = w.Collect();
    EXPECT_EQ(Finals(posted), Only(WM_UPDATE_FINISHED));
    EXPECT_TRUE(late.empty());
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"versionConfig.dat"), "1.0.0.0");
}

// ---- Links and the player's files, through the worker -------------------------------------

// Every entry below a folder as Snapshot gives it, by the system's own listing: a link to a
// folder is shown as "<link>" and not entered, a link to a file by its target's bytes.
Files Tree(const std::wstring& folder, const std::wstring& prefix = L"") {
    Files out;
    WIN32_FIND_DATAW fd;
    const zk::FindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &fd));
    if (!find) return out;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring rel = prefix + name, full = folder + L"\\" + name;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            out[rel] = "<link>";
        } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[rel] = "<dir>";
            for (auto& e : Tree(full, rel + L"\\")) out.insert(e);
        } else {
            out[rel] = zk::ReadSmallFile(full, 64u << 20).value_or("<unreadable>");
        }
    } while (FindNextFileW(find.get(), &fd));
    return out;
}

// The names whose entries differ between two trees, in UTF-8 ("" when none): readable where a
// whole map of non-ASCII names is not.
std::string Differences(const Files& a, const Files& b) {
    std::string out;
    for (const auto& e : a)
        if (!b.count(e.first) || b.at(e.first) != e.second) out += zktest::Utf8(e.first) + " ";
    for (const auto& e : b)
        if (!a.count(e.first)) out += zktest::Utf8(e.first) + "(gone) ";
    return out;
}

// What the download leaves of a failed update (the archive stays), and the launcher's own records.
Files WithoutOwn(Files f) {
    for (const wchar_t* own : {kArchiveName, kDownloadRecordName, kPackageCopyName, kPackageRecordName, kIndexName,
                               kSignedManifestName, kSignedSignatureName, kSignedListName})
        f.erase(own);
    return f;
}

// The signed build C less one file (as FetchesOnlyWhatDiffersFromThePackage lays it) with the
// player's file, and a file and a folder outside the installation.
struct LinkCase {
    std::wstring root, inst, outsideFile, outsideFolder;
};
LinkCase LayLinkCase() {
    LinkCase c;
    zktest::RemoveTreeOnDisk(zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\w_links");  // links of a case before
    c.root = FreshFolder(L"w_links");
    c.inst = c.root + L"\\inst\\";
    c.outsideFile = c.root + L"\\outside.txt";
    c.outsideFolder = c.root + L"\\outside";
    Lay(c.root + L"\\", {{L"outside.txt", "outside the folder"}, {L"outside\\inner.txt", "inner"}});
    for (const auto& e : Snapshot(Archives() + L"pkg\\c")) Lay(c.inst, {e});
    Lay(c.inst, {{L"user.ini", "the player's"}});
    DeleteFileW((c.inst + L"data\\b.pak").c_str());
    return c;
}

ExpectedArchive PkgExpected() {
    const std::wstring pkg = Archives() + L"pkg\\";
    ExpectedArchive expected;
    expected.Size = zktest::ReadFileBytes(pkg + L"full.7z").size();
    expected.Sha256 = Sha256OfFile(pkg + L"full.7z");
    expected.Files = SignedFile{Url(L"pkg/files.json"), zktest::ReadFileBytes(pkg + L"files.json").size(),
                                Sha256OfFile(pkg + L"files.json")};
    return expected;
}

// A link planted at every name the launcher keeps for itself (to a file and to a folder outside
// the installation), and at a game file: whatever the update then does, it never writes, moves
// or deletes what a link points to, and it ends with the installation whole (as it was, or as
// the build) and one final message. Where a link cannot be removed or moved as a link (Wine),
// the step that needs the name fails before it touches anything.
TEST(Worker, LinksArePassedOverNeverFollowed) {
    const std::wstring pkg = Archives() + L"pkg\\";
    Files build;
    for (const auto& e : Snapshot(pkg + L"c")) build.insert(e);
    build[L"user.ini"] = "the player's";
    const wchar_t* names[] = {kJournalName,        kStagedVersionName,   kIndexName,          kIndexTempName,
                              kFileListName,       kPackageCopyName,     kPackageRecordName,  kPackageRecordTempName,
                              kSignedListName,     kSignedListTempName, kDownloadRecordName, kArchiveName};
    int finished = 0, refused = 0;
    for (int folderLink = 0; folderLink < 2; ++folderLink) {
        for (const wchar_t* name : names) {
            // The download's own names are used when the package is downloaded whole.
            const bool whole = name == kDownloadRecordName || name == kArchiveName;
            SCOPED_TRACE(zktest::Utf8(name) + (folderLink ? " (a folder link)" : " (a file link)") +
                         (whole ? ", the whole package" : ""));
            const LinkCase c = LayLinkCase();
            ASSERT_TRUE(zktest::PlantLink(c.inst + name, folderLink ? c.outsideFolder : c.outsideFile, folderLink));
            Files before = Tree(c.inst.substr(0, c.inst.size() - 1));
            const std::wstring url = L"https://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) +
                                     (whole ? L"/norange/install/pkg/full.7z" : L"/install/pkg/full.7z");
            RecordingWindow w;
            RunUpdate(url, w.hwnd(), c.inst, nullptr, PkgExpected());
            const std::vector<UINT> finals = Finals(w.Collect());
            ASSERT_EQ(finals.size(), 1u);
            EXPECT_EQ(zktest::ReadFileBytes(c.outsideFile), "outside the folder");
            EXPECT_EQ(zktest::ReadFileBytes(c.outsideFolder + L"\\inner.txt"), "inner");
            EXPECT_EQ(Tree(c.outsideFolder).size(), 1u);
            Files after = Tree(c.inst.substr(0, c.inst.size() - 1));
            if (finals[0] == WM_UPDATE_FINISHED) {
                ++finished;
                after.erase(name);
                EXPECT_EQ(Differences(WithoutOwn(after), build), "");
            } else {
                ++refused;
                // Seen through the link as the target's content: the same as before.
                EXPECT_EQ(Differences(WithoutOwn(after), WithoutOwn(before)), "");
            }
            zktest::RemoveTreeOnDisk(c.root);
        }
    }
    std::printf("[ figures  ] links at %zu bookkeeping names x 2: %d updates finished past them, %d refused\n",
                std::size(names), finished, refused);
}

// A game file the player moved elsewhere and linked back: one the update needs to replace is
// replaced as the link (the target untouched) or the update says it cannot and stops before it
// touches anything; one it does not need stays a link, its target untouched.
TEST(Worker, GameFileThatIsALink) {
    for (int needed = 0; needed < 2; ++needed) {
        SCOPED_TRACE(needed ? "a file the update replaces" : "a file the update keeps");
        const LinkCase c = LayLinkCase();
        const std::wstring game = needed ? L"data\\a.pak" : L"data\\maps\\snow.map";
        const std::string bytes = needed ? "the player's old a.pak, moved" : zktest::ReadFileBytes(c.inst + game);
        Lay(c.root + L"\\", {{L"moved\\file", bytes}});
        DeleteFileW((c.inst + game).c_str());
        ASSERT_TRUE(zktest::PlantLink(c.inst + game, c.root + L"\\moved\\file"));
        const Files before = Tree(c.inst.substr(0, c.inst.size() - 1));
        RecordingWindow w;
        RunUpdate(Url(L"pkg/full.7z"), w.hwnd(), c.inst, nullptr, PkgExpected());
        const std::vector<UINT> finals = Finals(w.Collect());
        ASSERT_EQ(finals.size(), 1u);
        EXPECT_EQ(zktest::ReadFileBytes(c.root + L"\\moved\\file"), bytes);
        const Files after = WithoutOwn(Tree(c.inst.substr(0, c.inst.size() - 1)));
        if (finals[0] == WM_UPDATE_FINISHED) {
            EXPECT_EQ(after.at(L"data\\b.pak"), zktest::ReadFileBytes(Archives() + L"pkg\\c\\data\\b.pak"));
            if (needed) {
                EXPECT_EQ(after.at(game), zktest::ReadFileBytes(Archives() + L"pkg\\c\\" + game));
            } else {
                EXPECT_TRUE(zktest::IsLinkOnDisk(c.inst + game));
            }
        } else {
            EXPECT_TRUE(needed);
            EXPECT_EQ(Differences(after, WithoutOwn(before)), "");
            EXPECT_TRUE(zktest::IsLinkOnDisk(c.inst + game));
        }
        zktest::RemoveTreeOnDisk(c.root);
    }
}

// A package of exactly the signed length whose needed item inflates past its listed size: the
// ranged installation fails as the item passes its size, the whole package then fails its
// digest, and nothing in the installation changed.
TEST(Worker, OversizedItemOfAPackageOfTheSignedLength) {
    const std::wstring dir = Archives() + L"oversized\\";
    const std::wstring inst = FreshFolder(L"w_oversized") + L"\\";
    Lay(inst, {{L"versionConfig.dat", "1.0.0.0"}, {L"user.ini", "the player's"}});
    const Files before = Snapshot(inst);
    ExpectedArchive expected;
    expected.Size = zktest::ReadFileBytes(dir + L"full.7z").size();
    expected.Sha256 = Sha256Of("the signed package");
    expected.Files = SignedFile{Url(L"oversized/files.json"), zktest::ReadFileBytes(dir + L"files.json").size(),
                                Sha256OfFile(dir + L"files.json")};
    RecordingWindow w;
    RunUpdate(Url(L"oversized/full.7z"), w.hwnd(), inst, nullptr, expected);
    EXPECT_EQ(Finals(w.Collect()), Only(WM_DOWNLOAD_FAILED));
    EXPECT_EQ(Snapshot(inst), before);
}

// The worker on a volume that is really small: the power-loss tests' FUSE file system with a
// capacity (tests/powercut/powercut_fs.c), whose free space Wine reads as Windows would.
class SmallVolume : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = zktest::Env("ZK_SMALL_VOLUME");
        const std::string why = zktest::ReadFileBytes(zktest::WinePath(dir + "/unavailable"));
        if (!why.empty()) GTEST_SKIP() << "no FUSE file system: " << why;
        root_ = zktest::WinePath(dir + "/m0") + L"\\";
        Control("capacity 0");
        inst_ = root_ + L"inst\\";
        Wipe(inst_);
        ASSERT_TRUE(CreateDirectoryW(inst_.c_str(), nullptr));
    }
    void TearDown() override {
        if (root_.empty()) return;
        Control("capacity 0");
        Wipe(inst_);
    }
    void Control(const std::string& command) const {
        const std::wstring path = root_ + L".powercut";
        const zk::KernelHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(h);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(h.get(), command.data(), static_cast<DWORD>(command.size()), &n, nullptr));
    }
    uint64_t Free() const {
        ULARGE_INTEGER available = {};
        EXPECT_TRUE(GetDiskFreeSpaceExW(inst_.c_str(), &available, nullptr, nullptr));
        return available.QuadPart;
    }
    // The volume made as large as what it holds now and `free` bytes more (whole blocks).
    void LeaveFree(uint64_t free) {
        const uint64_t large = 1ull << 40;
        Control("capacity " + std::to_string(large));
        const uint64_t used = large - Free();
        Control("capacity " + std::to_string(used + free / 4096 * 4096));
        ASSERT_EQ(Free(), free / 4096 * 4096);
    }
    std::wstring root_, inst_;
};

// Each way of fetching at the edge of its own figure (disk_room.h): one block short, the
// window is told what is needed and what is free, nothing is fetched (or, where only the
// archive's header tells, nothing installed is touched) and the download fails; with the room,
// the update installs. An lzma stream tells no size: the extraction meets the full disk and the
// update is rolled back whole; an item inflating past its listed size is cut at it.
TEST_F(SmallVolume, RoomIsCheckedBeforeAnythingIsFetched) {
    const std::wstring pkg = Archives() + L"pkg\\";
    const Files c = Snapshot(pkg + L"c");
    const std::wstring full = pkg + L"full.7z";
    ExpectedArchive listed;
    listed.Size = zktest::ReadFileBytes(full).size();
    listed.Sha256 = Sha256OfFile(full);
    listed.Files = SignedFile{Url(L"pkg/files.json"), zktest::ReadFileBytes(pkg + L"files.json").size(),
                              Sha256OfFile(pkg + L"files.json")};
    // By ranges: a.pak's part (at most its size) and a.pak.
    const uint64_t aPak = OnVolume(zktest::ReadFileBytes(pkg + L"c\\data\\a.pak").size());
    const uint64_t ranges = 2 * aPak;
    // The whole archive without a list: itself and as much again until its header tells.
    const std::wstring lzma2 = Archives() + L"lzma2.7z";
    ExpectedArchive sized;
    sized.Size = zktest::ReadFileBytes(lzma2).size();
    const uint64_t whole = 2 * OnVolume(*sized.Size);
    SevenZipArchive reader;
    reader.SetArchivePath(lzma2);
    const uint64_t unpacked = OnVolume(reader.ListItemSizes());
    ASSERT_GT(unpacked, OnVolume(*sized.Size));  // the header asks for more than the estimate
    // 16 bytes listed, 4 MiB of zeros packed: the item-size bound stops it long before the disk
    // is full (the package's digest is not the manifest's, so the whole package fails its check).
    const std::wstring oversizedDir = Archives() + L"oversized\\";
    ExpectedArchive oversized;
    oversized.Size = zktest::ReadFileBytes(oversizedDir + L"full.7z").size();
    oversized.Sha256 = Sha256Of("the signed package");
    oversized.Files = SignedFile{Url(L"oversized/files.json"), zktest::ReadFileBytes(oversizedDir + L"files.json").size(),
                                 Sha256OfFile(oversizedDir + L"files.json")};
    const struct {
        const char* name;
        const wchar_t* url;
        const ExpectedArchive& expected;
        bool listedBuild;
        uint64_t free;
        UINT final;
        uint64_t boxNeeded;  // 0: no box
        bool fetched;        // the archive's bytes were asked for
    } cases[] = {
        {"ranges, a block short", L"pkg/full.7z", listed, true, ranges + kDiskRoomMargin - 4096, WM_DOWNLOAD_FAILED,
         ranges + kDiskRoomMargin, false},
        {"ranges, room", L"pkg/full.7z", listed, true, ranges + kDiskRoomMargin, WM_UPDATE_FINISHED, 0, true},
        {"whole archive, a block short", L"lzma2.7z", sized, false, whole + kDiskRoomMargin - 4096, WM_DOWNLOAD_FAILED,
         whole + kDiskRoomMargin, false},
        {"whole archive, short of what its header tells", L"lzma2.7z", sized, false, whole + kDiskRoomMargin,
         WM_DOWNLOAD_FAILED, unpacked + kDiskRoomMargin, true},
        // (the download's record beside the archive takes a block of its own)
        {"whole archive, room", L"lzma2.7z", sized, false,
         OnVolume(*sized.Size) + unpacked + kDiskRoomMargin + (64u << 10), WM_UPDATE_FINISHED, 0, true},
        {"a stream of untold size meets the full disk", L"zeros.lzma", ExpectedArchive(), false,
         kDiskRoomMargin + (512u << 10), WM_EXTRACT_FAILED, 0, true},
        {"an item that inflates past its listed size", L"oversized/full.7z", oversized, false,
         kDiskRoomMargin + (512u << 10), WM_DOWNLOAD_FAILED, 0, true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Wipe(inst_);
        ASSERT_TRUE(CreateDirectoryW(inst_.c_str(), nullptr));
        if (t.listedBuild) {
            Lay(inst_, c);
            Put(inst_ + L"data\\a.pak", "altered");
        } else {
            Lay(inst_, {{L"versionConfig.dat", "1.0.0.0"}, {L"Zorvik.exe", "old exe"}, {L"user.ini", "the player's"}});
        }
        const Files before = Snapshot(inst_);
        LeaveFree(t.free);
        const size_t logAt = LogSize();
        std::vector<DiskRoom> told;
        RecordingWindow w;
        w.Answer(WM_DISK_FULL, [&](LPARAM l) -> LRESULT {
            told.push_back(*reinterpret_cast<const DiskRoom*>(l));
            return 0;
        });
        RunUpdate(Url(t.url), w.hwnd(), inst_, nullptr, t.expected);
        EXPECT_EQ(Finals(w.Collect(20000)), Only(t.final));
        if (t.boxNeeded) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].needed, t.boxNeeded);
            EXPECT_LT(told[0].free, told[0].needed);
            if (!t.fetched) {
                EXPECT_EQ(told[0].free, t.free / 4096 * 4096);
            }
        } else {
            EXPECT_TRUE(told.empty());
        }
        const std::string archive = zktest::Utf8(std::wstring(t.url));
        bool fetched = false;
        for (const Logged& l : LoggedSince(logAt)) fetched |= l.path == "/install/" + archive;
        EXPECT_EQ(fetched, t.fetched);
        Control("capacity 0");
        Files after = Snapshot(inst_);
        for (const wchar_t* own : {kArchiveName, kDownloadRecordName, kIndexName}) after.erase(own);
        if (t.final != WM_UPDATE_FINISHED) {
            EXPECT_EQ(after, before);
        } else if (t.listedBuild) {
            EXPECT_EQ(after, c);
        } else {
            EXPECT_EQ(after.at(L"data\\a.pak"), zktest::ReadFileBytes(Archives() + L"tree\\data\\a.pak"));
        }
    }
}


// The chunk path's own figure (the changed files beside the old ones and the chunks, in whole
// clusters) is checked once the chunk lists are in and before any chunk or the package is
// asked for: a block short, the box and the download's failure, the installation as it was;
// with the room it names, the update installs.
TEST_F(SmallVolume, ChunkUpdateChecksItsRoomBeforeAnyChunk) {
    const std::wstring builds = zktest::WinePath(zktest::Env("ZK_TEST_CHUNK_BUILDS")) + L"\\";
    const std::wstring pub = builds + L"pub\\";
    const std::wstring served = L"https://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) + L"/install/chunkpub/";
    const std::wstring list = L"Zorvik-1.0.1.0.files.json", package = L"Zorvik-1.0.1.0.7z";
    ExpectedArchive e;
    e.Size = zktest::ReadFileBytes(pub + package).size();
    e.Sha256 = Sha256OfFile(pub + package);
    e.Files = SignedFile{served + list, zktest::ReadFileBytes(pub + list).size(), Sha256OfFile(pub + list)};
    const Files a = Snapshot(builds + L"A"), b = Snapshot(builds + L"B");
    uint64_t changed = 0;
    for (const auto& f : b)
        if (f.second != "<dir>" && (!a.count(f.first) || a.at(f.first) != f.second)) changed += OnVolume(f.second.size());
    uint64_t needed = 0, before_check = 0;  // before_check: what the run writes before its check
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "the room it names" : "a block short");
        Wipe(inst_);
        ASSERT_TRUE(CreateDirectoryW(inst_.c_str(), nullptr));
        Lay(inst_, a);
        const Files before = Snapshot(inst_);
        const uint64_t free = room ? needed + before_check : changed + kDiskRoomMargin - 4096;
        LeaveFree(free);
        const size_t logAt = LogSize();
        std::vector<DiskRoom> told;
        RecordingWindow w;
        w.Answer(WM_DISK_FULL, [&](LPARAM l) -> LRESULT {
            told.push_back(*reinterpret_cast<const DiskRoom*>(l));
            return 0;
        });
        RunUpdate(served + package, w.hwnd(), inst_, nullptr, e);
        EXPECT_EQ(Finals(w.Collect(20000)), Only(room ? WM_UPDATE_FINISHED : WM_DOWNLOAD_FAILED));
        // Before the check only the chunk lists' own segments come from the packs.
        uint64_t packBytes = 0;
        bool packageAsked = false;
        for (const Logged& l : LoggedSince(logAt)) {
            if (l.path.find(".pack") != std::string::npos) packBytes += l.bytes;
            packageAsked |= l.path.find(".7z") != std::string::npos;
        }
        EXPECT_FALSE(packageAsked);
        Control("capacity 0");
        Files after = Snapshot(inst_);
        if (!room) {
            ASSERT_EQ(told.size(), 1u);
            // The changed files and the chunks, beyond the margin.
            EXPECT_GT(told[0].needed, changed + kDiskRoomMargin);
            EXPECT_LT(told[0].free, told[0].needed);
            needed = told[0].needed;
            before_check = free / 4096 * 4096 - told[0].free;
            EXPECT_LT(packBytes, 64u << 10);
            after.erase(kChunkStoreName);
            EXPECT_EQ(after, before);
        } else {
            EXPECT_TRUE(told.empty());
            EXPECT_GT(packBytes, 1u << 20);
            for (const wchar_t* own : {kIndexName, kChunkListsName})
                after.erase(own);
            EXPECT_EQ(after, b);
        }
    }
}

}  // namespace
