// The update worker end to end: download from the shared nginx, move aside, extract, clean up,
// and exactly one final message; failures leave the installation exactly as it was.
#include <gtest/gtest.h>

#include <string>

#include "fs_helpers.h"
#include "install_names.h"
#include "zk_net.h"
#include "install_test_util.h"
#include "update_worker.h"
#include "worker_harness.h"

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
    // Progress in whole percents: 0 first, never backwards, ending at 100.
    ASSERT_GE(posted.size(), 3u);
    EXPECT_EQ(posted.front().wParam, 0u);
    WPARAM last = 0;
    for (size_t i = 0; i + 1 < posted.size(); ++i) {
        EXPECT_EQ(posted[i].message, static_cast<UINT>(WM_UPDATE_PROGRESS));
        EXPECT_EQ(posted[i].lParam, 100);
        EXPECT_GE(posted[i].wParam, last);
        last = posted[i].wParam;
    }
    EXPECT_EQ(last, 100u);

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
    const std::wstring log = zktest::WinePath(zktest::Env("ZK_TEST_NGINX") + "/access.log");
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
        const size_t logAt = zktest::ReadFileBytes(log).size();
        RecordingWindow w;
        RunUpdate(full.Url, w.hwnd(), inst, nullptr, expected);
        EXPECT_EQ(Finals(w.Collect()), Only(c.message));
        std::vector<std::string> fetched;
        const std::string lines = zktest::ReadFileBytes(log).substr(logAt);
        for (size_t at = lines.find("GET /install/build/"); at != std::string::npos;
             at = lines.find("GET /install/build/", at + 1)) {
            const size_t start = at + 19;
            fetched.push_back(lines.substr(start, lines.find(' ', start) - start));
        }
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

// A folder replaced as a whole while one of its files is held open: the file is left over,
// named in "temp", and the update still counts as installed.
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
    std::string temp = zktest::ReadFileBytes(inst + L"temp");
    EXPECT_NE(temp.find("old.dat"), std::string::npos) << temp;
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

}  // namespace
