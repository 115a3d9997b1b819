// The installation as a transaction, through the worker against the shared nginx: names that
// collide with moved-aside names, odd targets, failures and stops at every stage, and the
// journal's own robustness. A failure leaves the installation exactly as it was; a success
// leaves the archive's items plus everything else untouched.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "build_index.h"
#include "disk_names.h"
#include "fs_helpers.h"
#include "install_transaction.h"
#include "item_path.h"
#include "signed_build.h"
#include "zk_net.h"
#include "install_names.h"
#include "install_test_util.h"
#include "links.h"
#include "update_journal.h"
#include "update_recovery.h"
#include "update_worker.h"
#include "worker_harness.h"
#include "write_digest.h"

using namespace insttest;

namespace {

using Files = std::map<std::wstring, std::string>;

std::wstring Url(const std::wstring& name) {
    return L"https://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) + L"/install/" + name;
}

UINT Install(const std::wstring& archive, const std::wstring& inst, UpdateControl* control = nullptr) {
    RecordingWindow w;
    RunUpdate(Url(archive), w.hwnd(), inst, control);
    std::vector<UINT> finals = Finals(w.Collect());
    return finals.size() == 1 ? finals[0] : 0;
}

Files Without(Files s, const std::wstring& name) {
    s.erase(name);
    return s;
}

// Long contents as their size and a hash, so that a failed comparison stays readable.
Files Short(Files s) {
    for (auto& e : s)
        if (e.second.size() > 40)
            e.second = "<" + std::to_string(e.second.size()) + " bytes, " +
                       std::to_string(std::hash<std::string>()(e.second)) + ">";
    return s;
}

// Sets an environment variable for the length of a scope.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) { SetEnvironmentVariableW(name, value.c_str()); }
    ~ScopedEnv() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

const Files kXOld = {{L"x.dll", "old x"}, {L"keep.txt", "keep"}};
const Files kXNew = {{L"x.dll", "new x"}, {L"_x.dll", "new _x"}, {L"keep.txt", "keep"}};
const Files kNestedOld = {{L"a", "<dir>"},         {L"a\\b", "<dir>"},     {L"a\\b\\x.txt", "old a/b/x"},
                          {L"a\\b\\old.txt", "old"}, {L"_a", "<dir>"},       {L"_a\\z.txt", "old _a/z"},
                          {L"__a", "<dir>"},         {L"__a\\q.txt", "unrelated"}, {L"keep.txt", "keep"}};
const Files kDataOld = {{L"data", "<dir>"}, {L"data\\a.pak", "old pak"}, {L"data\\other.pak", "other"},
                        {L"Zorvik.exe", "old exe"}};

TEST(Transaction, CollisionsAndOddTargets) {
    const struct {
        const wchar_t* archive;
        Files before;
        UINT message;
        Files after;                   // for WM_UPDATE_FINISHED
        const wchar_t* held = nullptr;  // a folder that cannot be moved during the run
        const wchar_t* readOnly = nullptr;
    } cases[] = {
        // x.dll moves aside under a name that is neither an item nor on disk.
        {L"c_xx.zip", kXOld, WM_UPDATE_FINISHED, kXNew},
        {L"c_xx_rev.zip", kXOld, WM_UPDATE_FINISHED, kXNew},
        {L"c_xx_bad.zip", kXOld, WM_EXTRACT_FAILED, {}},
        {L"c_xx_rev_bad.zip", kXOld, WM_EXTRACT_FAILED, {}},
        {L"c_xx.zip",
         {{L"x.dll", "old x"}, {L"_x.dll", "old _x"}, {L"__x.dll", "older"}},
         WM_UPDATE_FINISHED,
         {{L"x.dll", "new x"}, {L"_x.dll", "new _x"}, {L"__x.dll", "older"}}},
        {L"c_xx_rev_bad.zip", {{L"x.dll", "old x"}, {L"_x.dll", "old _x"}, {L"__x.dll", "older"}}, WM_EXTRACT_FAILED, {}},
        // The old executable is read-only: it goes all the same; the archive's own "temp" stays.
        {L"c_temp.zip",
         {{L"Zorvik.exe", "old exe"}},
         WM_UPDATE_FINISHED,
         {{L"Zorvik.exe", "new exe"}, {L"temp", "archive temp"}},
         nullptr,
         L"Zorvik.exe"},
        // A folder that cannot be moved is not deleted to make room for a file item.
        {L"c_file_for_folder.zip", kDataOld, WM_EXTRACT_FAILED, {}, L"data"},
        {L"c_file_for_folder.zip", kDataOld, WM_UPDATE_FINISHED,
         {{L"data", "data is a file now"}, {L"Zorvik.exe", "new exe"}}},
        // A folder that cannot be moved stays; what the archive replaces in it moves on its own.
        {L"c_stays.zip", kDataOld, WM_UPDATE_FINISHED,
         {{L"data", "<dir>"}, {L"data\\a.pak", "new pak"}, {L"data\\other.pak", "other"}, {L"Zorvik.exe", "old exe"},
          {L"temp", "_data"}},
         L"data"},
        {L"c_stays_bad.zip", kDataOld, WM_EXTRACT_FAILED, {}, L"data"},
        // a (a folder item) moves to ___a: _a is an item's folder, __a is on disk.
        {L"c_nested.zip", kNestedOld, WM_UPDATE_FINISHED,
         {{L"a", "<dir>"}, {L"a\\b", "<dir>"}, {L"a\\b\\x.txt", "new a/b/x"}, {L"a\\_b", "<dir>"},
          {L"a\\_b\\y.txt", "new a/_b/y"}, {L"_a", "<dir>"}, {L"_a\\z.txt", "new _a/z"}, {L"__a", "<dir>"},
          {L"__a\\q.txt", "unrelated"}, {L"keep.txt", "keep"}}},
        {L"c_nested_bad.zip", kNestedOld, WM_EXTRACT_FAILED, {}},
        // Refused before anything is touched: a name Windows would cut, a reserved name.
        {L"c_dotname.zip", {{L"user.ini", "settings"}, {L"Zorvik.exe", "old exe"}}, WM_EXTRACT_FAILED, {}},
        {L"c_reserved.zip", {{L"Zorvik.exe", "old exe"}}, WM_EXTRACT_FAILED, {}},
        // Names the file system would resolve to the moved-aside copy or the journal.
        {L"c_short_aside.zip", {{L"Zorvik.exe", "old exe"}}, WM_EXTRACT_FAILED, {}},
        {L"c_short_wine.zip", kDataOld, WM_EXTRACT_FAILED, {}},
        {L"c_short_journal.zip", {{L"Zorvik.exe", "old exe"}}, WM_EXTRACT_FAILED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.archive << (c.held ? " held" : ""));
        std::wstring inst = FreshFolder(L"t_case") + L"\\";
        Lay(inst, c.before);
        if (c.readOnly) SetFileAttributesW((inst + c.readOnly).c_str(), FILE_ATTRIBUTE_READONLY);
        UINT message;
        {
            const zk::KernelHandle held = HoldOpen(c.held ? inst + c.held : L"");
            if (c.held) {
                ASSERT_TRUE(held);
            }
            message = Install(c.archive, inst);
        }
        EXPECT_EQ(message, c.message);
        if (c.message == WM_UPDATE_FINISHED) {
            EXPECT_EQ(Snapshot(inst), c.after);
        } else {
            EXPECT_EQ(Without(Snapshot(inst), kArchiveName), c.before);
        }
    }
}

// An item path too long for the installation folder fails before anything is made (Wine's
// folder-tree service would create a cut-off folder name that no plan knows).
TEST(Transaction, ItemPathTooLong) {
    std::wstring inst = FreshFolder(L"t_long") + L"\\";
    Lay(inst, {{L"Zorvik.exe", "old exe"}});
    const Files before = Snapshot(inst);
    UINT message = Install(L"c_long.zip", inst);
    EXPECT_EQ(message, static_cast<UINT>(WM_EXTRACT_FAILED));
    EXPECT_EQ(Without(Snapshot(inst), kArchiveName), before);
}

// An installation with older files; c_version.zip replaces versionConfig.dat, Zorvik.exe and
// the folder data as a whole.
Files OldInstallation() {
    return {{L"Zorvik.exe", "old exe"}, {L"_Zorvik.exe", "an older leftover"}, {L"Bin", "<dir>"},
            {L"Bin\\app.dll", "old dll"}, {L"data", "<dir>"}, {L"data\\a.pak", "old pak"},
            {L"data\\other.pak", "other"}, {L"versionConfig.dat", "1.0.0.0"}};
}

Files NewInstallation() {
    return {{L"Zorvik.exe", "new exe"}, {L"_Zorvik.exe", "an older leftover"}, {L"Bin", "<dir>"},
            {L"Bin\\app.dll", "old dll"}, {L"data", "<dir>"}, {L"data\\a.pak", "new pak"},
            {L"versionConfig.dat", "2.0.0.0"}};
}

// A failed installation says where and why: its step, the system's or the reader's code, and
// the item or file it was about; the installation is as it was.
TEST(Transaction, FailuresCarryTheirCause) {
    const Files before = {{L"Zorvik.exe", "old exe"}, {L"x.dll", "old x"}};
    const struct {
        const wchar_t* archive;
        const wchar_t* held;  // a file held open without delete sharing: it cannot be moved
        UpdateStep step;
        CodeKind kind;
        HRESULT code;  // checked when not 0
        const wchar_t* path;  // the result's path ends with it
    } cases[] = {
        {L"c_xx_bad.zip", nullptr, UpdateStep::kExtract, CodeKind::kHresult, HRESULT_FROM_WIN32(ERROR_CRC), L"zz.bin"},
        {L"escape0.zip", nullptr, UpdateStep::kItemPath, CodeKind::kNone, 0, L"..\\x"},
        {L"c_reserved.zip", nullptr, UpdateStep::kItemPath, CodeKind::kNone, 0, L"ZK_Update.Journal"},
        {L"unknown.bin", nullptr, UpdateStep::kArchive, CodeKind::kNone, 0, kArchiveName},
        {L"c_xx.zip", L"x.dll", UpdateStep::kMove, CodeKind::kHresult, 0, L"x.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.archive));
        const std::wstring inst = FreshFolder(L"t_cause") + L"\\";
        Lay(inst, before);
        ASSERT_TRUE(CopyFileW((Archives() + c.archive).c_str(), (inst + kArchiveName).c_str(), FALSE));
        UpdateResult r;
        {
            const zk::KernelHandle held = HoldOpen(c.held ? inst + c.held : L"");
            r = InstallArchive(inst, inst + kArchiveName, nullptr);
        }
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind == CodeKind::kHresult) {
            EXPECT_TRUE(FAILED(r.code)) << std::hex << r.code;
        }
        if (c.code) {
            EXPECT_EQ(r.code, static_cast<int32_t>(c.code)) << std::hex << r.code;
        }
        const std::wstring tail = c.path;
        EXPECT_TRUE(r.path.size() >= tail.size() && r.path.compare(r.path.size() - tail.size(), tail.size(), tail) == 0)
            << std::string(r.path.begin(), r.path.end());
        EXPECT_EQ(FinalMessage(r), static_cast<UINT>(WM_EXTRACT_FAILED));
        EXPECT_EQ(Without(Snapshot(inst), kArchiveName), before);
    }
}

// Out of memory (or any failure) at every stage takes the same way back; once the new version
// is complete, a failure in the clean-up still reports the installed update, and the next start
// finishes the clean-up.
TEST(Transaction, FailureAtEveryStage) {
    const struct {
        const wchar_t* hook;
        UINT message;
    } cases[] = {
        {L"throw:journal:1", WM_EXTRACT_FAILED},  // the plan is on disk, nothing moved yet
        {L"throw:move:2", WM_EXTRACT_FAILED},     {L"throw:journal:2", WM_EXTRACT_FAILED},
        {L"throw:extract:1", WM_EXTRACT_FAILED},  {L"throw:extract:4", WM_EXTRACT_FAILED},
        {L"throw:version:1", WM_EXTRACT_FAILED},  // the new version file was already in place
        {L"throw:journal:3", WM_UPDATE_FINISHED},  // committed
        {L"throw:remove:1", WM_UPDATE_FINISHED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        std::wstring inst = FreshFolder(L"t_stage") + L"\\";
        Lay(inst, OldInstallation());
        UINT message;
        {
            ScopedEnv hook(L"ZK_TEST_INSTALL_HOOK", c.hook);
            message = Install(L"c_version.zip", inst);
        }
        EXPECT_EQ(message, c.message);
        if (c.message == WM_EXTRACT_FAILED) {
            EXPECT_EQ(Without(Snapshot(inst), kArchiveName), OldInstallation());
            continue;
        }
        // Committed: the new version is whole; the clean-up is finished by the next start.
        EXPECT_TRUE(PathExists(inst + kJournalName));
        EXPECT_EQ(zktest::ReadFileBytes(inst + L"versionConfig.dat"), "2.0.0.0");
        EXPECT_TRUE(RecoverInterruptedUpdate(inst));
        EXPECT_EQ(Snapshot(inst), NewInstallation());
    }
}

// The leftover list is read again at the next start (the recovery that every start runs): what
// it names goes when it can, read-only copies too; what is still held stays listed. Only the
// launcher's own "_" copies inside the folder: a list naming anything else is no list of ours
// and is left as it is, with everything it names.
TEST(Transaction, LeftoversListedAreRemovedAtTheNextStart) {
    const Files game = {{L"Zorvik.exe", "exe"}, {L"keep.txt", "keep"}};
    const struct {
        const char* name;
        Files before;  // besides the game's files
        const wchar_t* held;
        const wchar_t* readOnly;
        Files after;  // besides the game's files
    } cases[] = {
        {"a copy, read-only", {{L"temp", "_Zorvik.exe"}, {L"_Zorvik.exe", "old"}}, nullptr, L"_Zorvik.exe", {}},
        {"a folder's copy", {{L"temp", "_data"}, {L"_data\\sub\\a.pak", "old"}, {L"_data\\b.pak", "old"}}, nullptr,
         nullptr, {}},
        {"one still held",
         {{L"temp", "__Zorvik.exe|bin\\_x.dll"}, {L"__Zorvik.exe", "older"}, {L"bin\\_x.dll", "held"}},
         L"bin\\_x.dll", nullptr, {{L"temp", "bin\\_x.dll"}, {L"bin", "<dir>"}, {L"bin\\_x.dll", "held"}}},
        {"names already gone", {{L"temp", "data\\_a.pak|_data"}}, nullptr, nullptr, {}},
        {"a player's temp", {{L"temp", "my notes"}}, nullptr, nullptr, {{L"temp", "my notes"}}},
        {"a name outside the folder",
         {{L"temp", "_saves|..\\_outside.txt"}, {L"_saves\\1.sav", "save"}}, nullptr, nullptr,
         {{L"temp", "_saves|..\\_outside.txt"}, {L"_saves", "<dir>"}, {L"_saves\\1.sav", "save"}}},
        {"a name that is no copy", {{L"temp", "_old.dll|keep.txt"}, {L"_old.dll", "old"}}, nullptr, nullptr,
         {{L"temp", "_old.dll|keep.txt"}, {L"_old.dll", "old"}}},
        {"a bookkeeping name", {{L"temp", "_old.dll|zk_update.journal"}, {L"_old.dll", "old"}}, nullptr, nullptr,
         {{L"temp", "_old.dll|zk_update.journal"}, {L"_old.dll", "old"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring top = FreshFolder(L"t_leftovers");
        const std::wstring inst = top + L"\\inst\\";
        Put(top + L"\\_outside.txt", "outside");
        Lay(inst, game);
        Lay(inst, c.before);
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW((inst + c.readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
        }
        {
            const zk::KernelHandle held = HoldOpen(c.held ? inst + c.held : L"");
            EXPECT_TRUE(RecoverInterruptedUpdate(inst));
        }
        Files want = game;
        for (const auto& f : c.after) want[f.first] = f.second;
        EXPECT_EQ(Snapshot(inst), want);
        EXPECT_EQ(zktest::ReadFileBytes(top + L"\\_outside.txt"), "outside");
    }
}

// The launcher starts the client at the commit and removes the old version after that start
// (UpdateControl::LeaveRemoval, then FinishInstallation). The result, the list "temp" included,
// is the removal inside the installation's own; ended anywhere in that removal, the next start
// finishes it and the new version is whole.
TEST(Transaction, RemovalAfterTheClientStart) {
    const struct {
        const wchar_t* archive;
        Files before, after;
        const wchar_t* held;
        const wchar_t* readOnly;
    } cases[] = {
        {L"c_version.zip", OldInstallation(), NewInstallation(), nullptr, nullptr},
        // A folder that stayed: its "_" name never existed and is listed as left over.
        {L"c_stays.zip", kDataOld,
         {{L"data", "<dir>"}, {L"data\\a.pak", "new pak"}, {L"data\\other.pak", "other"}, {L"Zorvik.exe", "old exe"},
          {L"temp", "_data"}},
         L"data", nullptr},
        // The old executable is read-only: it goes all the same; the archive's own "temp" stays.
        {L"c_temp.zip", {{L"Zorvik.exe", "old exe"}}, {{L"Zorvik.exe", "new exe"}, {L"temp", "archive temp"}}, nullptr,
         L"Zorvik.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::wstring inst = FreshFolder(L"t_left") + L"\\";
        Lay(inst, c.before);
        if (c.readOnly) SetFileAttributesW((inst + c.readOnly).c_str(), FILE_ATTRIBUTE_READONLY);
        const zk::KernelHandle held = HoldOpen(c.held ? inst + c.held : L"");
        UpdateControl control;
        control.LeaveRemoval();
        EXPECT_EQ(Install(c.archive, inst, &control), static_cast<UINT>(WM_UPDATE_FINISHED));
        // Committed, the old version still beside the new one.
        EXPECT_TRUE(PathExists(inst + kJournalName));
        EXPECT_TRUE(PathExists(inst + kArchiveName));
        EXPECT_TRUE(FinishInstallation(inst));
        EXPECT_EQ(Snapshot(inst), c.after);
    }
    std::vector<std::wstring> hooks = {L"abandon:finish:1"};
    for (int r = 1; r <= 20; ++r) hooks.push_back(L"abandon:remove:" + std::to_wstring(r));
    for (const std::wstring& hook : hooks) {
        SCOPED_TRACE(testing::Message() << hook.c_str());
        const std::wstring inst = FreshFolder(L"t_left") + L"\\";
        Lay(inst, OldInstallation());
        UpdateControl control;
        control.LeaveRemoval();
        ASSERT_EQ(Install(L"c_version.zip", inst, &control), static_cast<UINT>(WM_UPDATE_FINISHED));
        bool done;
        {
            ScopedEnv h(L"ZK_TEST_INSTALL_HOOK", hook);
            done = FinishInstallation(inst);
        }
        if (!done) {
            EXPECT_NE(Snapshot(inst), NewInstallation());
            EXPECT_TRUE(RecoverInterruptedUpdate(inst));
        }
        EXPECT_EQ(Short(Snapshot(inst)), Short(NewInstallation()));
        EXPECT_FALSE(PathExists(inst + kJournalName));
        if (done) break;  // the removal had fewer steps
    }
    // Nothing to finish: no journal, or one that is not committed (the next start's).
    const std::wstring inst = FreshFolder(L"t_left") + L"\\";
    EXPECT_TRUE(FinishInstallation(inst));
    {
        Journal j;
        ASSERT_TRUE(j.Create(inst + kJournalName));
        j.Phase(JournalPhase::kExtracting);
        ASSERT_TRUE(j.Flush());
    }
    EXPECT_FALSE(FinishInstallation(inst));
    EXPECT_TRUE(PathExists(inst + kJournalName));
}

// The archive as the download step leaves it, installed without the network.
UINT InstallLocal(const wchar_t* archive, const std::wstring& inst) {
    if (!CopyFileW((Archives() + archive).c_str(), (inst + kArchiveName).c_str(), FALSE)) return 0;
    return FinalMessage(InstallArchive(inst, inst + kArchiveName, nullptr));
}

std::vector<std::pair<std::wstring, int>> TracedSteps(const std::wstring& trace) {
    std::vector<std::pair<std::wstring, int>> steps;
    std::istringstream in(zktest::ReadFileBytes(trace));
    std::string kind;
    int n;
    while (in >> kind >> n) steps.push_back({std::wstring(kind.begin(), kind.end()), n});
    return steps;
}

// The installation ended (as a kill or a power cut would) at every one of its steps; then the
// recovery itself ended at every one of its own steps, and the next recovery once more. However
// often it was interrupted, the recovery that finally runs through gives back exactly the old
// version (or, once committed, the new one), and the update then installs.
TEST(Recovery, InterruptedAnyNumberOfTimes) {
    const Files nestedNew = {{L"a", "<dir>"},         {L"a\\b", "<dir>"},     {L"a\\b\\x.txt", "new a/b/x"},
                             {L"a\\_b", "<dir>"},     {L"a\\_b\\y.txt", "new a/_b/y"}, {L"_a", "<dir>"},
                             {L"_a\\z.txt", "new _a/z"}, {L"__a", "<dir>"},  {L"__a\\q.txt", "unrelated"},
                             {L"keep.txt", "keep"}};
    const struct {
        const wchar_t* archive;
        Files before, after;
    } cases[] = {
        {L"c_version.zip", OldInstallation(), NewInstallation()},
        {L"c_nested.zip", kNestedOld, nestedNew},
    };
    const std::wstring trace = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\again_trace.txt";
    for (const auto& c : cases) {
        std::wstring inst = FreshFolder(L"t_again") + L"\\";
        Lay(inst, c.before);
        DeleteFileW(trace.c_str());
        {
            ScopedEnv t(L"ZK_TEST_INSTALL_TRACE", trace);
            ASSERT_EQ(InstallLocal(c.archive, inst), static_cast<UINT>(WM_UPDATE_FINISHED));
        }
        ASSERT_EQ(Snapshot(inst), c.after);
        const auto steps = TracedSteps(trace);
        int journals = 0, runs = 0;
        for (const auto& step : steps) {
            // The third journal batch is the commit: from then on the new version is whole.
            if (step.first == L"journal") ++journals;
            const bool committed = journals >= 3;
            const std::wstring at = L"abandon:" + step.first + L":" + std::to_wstring(step.second);
            for (int r = 1;; ++r) {
                SCOPED_TRACE(testing::Message() << c.archive << " " << at.c_str() << ", recovery ended at step " << r);
                inst = FreshFolder(L"t_again") + L"\\";
                Lay(inst, c.before);
                {
                    ScopedEnv hook(L"ZK_TEST_INSTALL_HOOK", at);
                    InstallLocal(c.archive, inst);
                }
                bool done;
                {
                    ScopedEnv hook(L"ZK_TEST_INSTALL_HOOK", (committed ? L"abandon:remove:" : L"abandon:undo:") +
                                                                std::to_wstring(r));
                    done = RecoverInterruptedUpdate(inst);
                }
                if (!done) {
                    ScopedEnv hook(L"ZK_TEST_INSTALL_HOOK", committed ? L"abandon:remove:1" : L"abandon:undo:1");
                    RecoverInterruptedUpdate(inst);  // ended once more
                }
                ++runs;
                EXPECT_TRUE(done || RecoverInterruptedUpdate(inst));
                EXPECT_EQ(Short(Without(Snapshot(inst), kArchiveName)), Short(committed ? c.after : c.before));
                EXPECT_FALSE(PathExists(inst + kJournalName));
                if (done) break;  // the recovery had fewer than r steps
            }
        }
        std::printf("%ls: %zu installation steps, %d interrupted recoveries\n", c.archive, steps.size(), runs);
        // And the update installs over what the recoveries left.
        EXPECT_EQ(InstallLocal(c.archive, inst), static_cast<UINT>(WM_UPDATE_FINISHED));
        EXPECT_EQ(Snapshot(inst), c.after);
    }
}

// The checks before each delete and rename against the file system's own 8.3 alias of a
// moved-aside copy: the alias reaches nothing.
TEST(DiskNames, AliasReachesNothing) {
    const std::wstring dir = FreshFolder(L"t_alias") + L"\\";
    Lay(dir, {{L"_Zorvik-client.pak", "old copy"}});
    wchar_t alias[MAX_PATH];
    const DWORD n = GetShortPathNameW((dir + L"_Zorvik-client.pak").c_str(), alias, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::wstring shortPath(alias, n);
    if (PathKey(shortPath) == PathKey(dir + L"_Zorvik-client.pak")) GTEST_SKIP() << "no 8.3 aliases on this volume";
    EXPECT_TRUE(IsShortNameShape(shortPath.substr(shortPath.rfind(L'\\') + 1)));
    EXPECT_TRUE(PathExists(shortPath));  // the file system does resolve it
    EXPECT_TRUE(LongNameIs(dir + L"_Zorvik-client.pak"));
    EXPECT_FALSE(LongNameIs(shortPath));
    EXPECT_TRUE(DeleteEntryFile(shortPath));  // nothing of that name: nothing to do
    EXPECT_FALSE(RenameEntry(shortPath, dir + L"moved.pak"));
    EXPECT_EQ(zktest::ReadFileBytes(dir + L"_Zorvik-client.pak"), "old copy");
}

BuildList ListOf(const Files& files) {
    BuildList list;
    list.version = L"2.0.0.0";
    for (const auto& f : files)
        if (f.second != "<dir>") list.files.push_back({f.first, f.second.size(), Sha256Of(f.second), 0, {}});
    return list;
}

// With the signed build's file list the installation ends as exactly that build, or is taken
// back: files written are checked as written, files left in place by the index (while they are
// the very files it recorded) or by hashing; files of the installed build's list that the new
// list drops go, the player's own files stay. The record of the signed build (manifest,
// signature, list) is the new build's after the commit and the old build's after a rollback.
TEST(SignedBuild, InstallationEndsAsTheListOrGoesBack) {
    const Files oldRecord = {{kSignedManifestName, "old manifest"}, {kSignedSignatureName, "old signature"},
                             {kSignedListName, "old list"}};
    const SignedBuildRecord record{"new manifest", "new signature", "new list"};
    const Files oldBuild = {{L"versionConfig.dat", "1.0.0.0"}, {L"Zorvik.exe", "old exe"}, {L"data\\a.pak", "old pak"},
                            {L"data\\dropped.pak", "only the old build"}, {L"Bin\\app.dll", "dll"}};
    const Files newBuild = {{L"versionConfig.dat", "2.0.0.0"}, {L"Zorvik.exe", "new exe"}, {L"data\\a.pak", "new pak"},
                            {L"Bin\\app.dll", "dll"}};
    const Files player = {{L"user.ini", "the player's"}, {L"data\\mine.pak", "the player's mod"}};
    enum Change {
        kNone, kNoIndex, kPlayerEditedDropped, kDamagedInPlace, kDamagedStampKept, kListLacksWritten, kListHasMore,
        kWrongHash
    };
    const struct {
        const char* name;
        Change change;
        bool installs;
        bool droppedStays;
    } cases[] = {
        {"the listed build", kNone, true, false},
        {"no index and no list of the installed build: what the old build had is not known", kNoIndex, true, true},
        {"a dropped file the player changed is the player's", kPlayerEditedDropped, true, true},
        {"a file left in place is damaged", kDamagedInPlace, false, true},
        {"a file left in place is damaged, its size and last-write time set back", kDamagedStampKept, false, true},
        {"the archive writes a file the list lacks", kListLacksWritten, false, true},
        {"the list has a file the installation lacks", kListHasMore, false, true},
        {"a written file differs from the list", kWrongHash, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring inst = FreshFolder(L"t_build") + L"\\";
        Files before = oldBuild;
        before.insert(player.begin(), player.end());
        before.insert(oldRecord.begin(), oldRecord.end());
        Lay(inst, before);
        if (c.change != kNoIndex) {
            std::vector<IndexEntry> index;
            for (const auto& f : oldBuild) {
                IndexEntry e{f.first, 0, 0, Sha256Of(f.second)};
                ASSERT_TRUE(ReadFileIdentity(inst + f.first, &e));
                index.push_back(e);
            }
            ASSERT_TRUE(WriteBuildIndex(inst + kIndexName, index));
        }
        if (c.change == kPlayerEditedDropped) {
            Lay(inst, {{L"data\\dropped.pak", "edited by the player"}});
            before[L"data\\dropped.pak"] = "edited by the player";
        }
        if (c.change == kDamagedInPlace || c.change == kDamagedStampKept) {
            const FILETIME was = WriteTime(inst + L"Bin\\app.dll");
            Lay(inst, {{L"Bin\\app.dll", "dlx"}});  // same size, other bytes
            before[L"Bin\\app.dll"] = "dlx";
            if (c.change == kDamagedStampKept) {
                const zk::KernelHandle h(CreateFileW((inst + L"Bin\\app.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                                                     OPEN_EXISTING, 0, nullptr));
                ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &was));
            }
        }
        const Files snapshotBefore = Snapshot(inst);
        BuildList list = ListOf(newBuild);
        if (c.change == kListLacksWritten) list.files.erase(list.files.begin() + 2);
        if (c.change == kListHasMore) list.files.push_back({L"data\\extra.pak", 5, Sha256Of("extra"), 0, {}});
        if (c.change == kWrongHash) list.files[1].sha256 = Sha256Of("other exe");

        ASSERT_TRUE(CopyFileW((Archives() + L"c_build.zip").c_str(), (inst + kArchiveName).c_str(), FALSE));
        bool mismatch = false;
        const BuildList installed = ListOf(oldBuild);
        InstallOptions options;
        options.build = &list;
        options.buildMismatch = &mismatch;
        if (c.change != kNoIndex) options.installed = &installed;
        options.record = &record;
        const UpdateResult result = InstallArchive(inst, inst + kArchiveName, options);
        const UINT message = FinalMessage(result);
        if (!c.installs) {
            EXPECT_EQ(result.step, UpdateStep::kBuild);
        }
        EXPECT_EQ(message, static_cast<UINT>(c.installs ? WM_UPDATE_FINISHED : WM_EXTRACT_FAILED));
        EXPECT_EQ(mismatch, !c.installs);
        Files after = Without(Without(Snapshot(inst), kArchiveName), kIndexName);
        if (!c.installs) {
            EXPECT_EQ(after, Without(snapshotBefore, kIndexName));
            continue;
        }
        Files expected = newBuild;
        expected.insert(player.begin(), player.end());
        expected[kSignedManifestName] = record.Manifest;
        expected[kSignedSignatureName] = record.Signature;
        expected[kSignedListName] = record.List;
        expected[L"Bin"] = "<dir>";
        expected[L"data"] = "<dir>";
        if (c.droppedStays) expected[L"data\\dropped.pak"] = before[L"data\\dropped.pak"];
        EXPECT_EQ(after, expected);
        // The index now describes the new build, as it stands on disk.
        std::vector<IndexEntry> index;
        ASSERT_TRUE(ReadBuildIndex(inst + kIndexName, &index));
        ASSERT_EQ(index.size(), newBuild.size());
        for (const IndexEntry& e : index) {
            uint64_t size = 0, time = 0;
            ASSERT_TRUE(FileStamp(inst + e.path, &size, &time));
            EXPECT_EQ(e.size, size);
            EXPECT_EQ(e.writeTime, time);
            EXPECT_EQ(e.sha256, Sha256Of(newBuild.at(e.path)));
        }
    }
}

// The digests of files written in turn, hashed on the hasher's own thread: each is the SHA-256
// of its bytes in the order written, whatever the sizes of the writes (one larger than the
// hasher queues at a time included), and one whose bytes stopped being in order is unknown.
TEST(SignedBuild, DigestsHashedBesideTheWrites) {
    DigestHasher hasher;
    ASSERT_TRUE(hasher.Running());
    {
        WriteDigest abc(&hasher);
        for (const char* part : {"a", "b", "c"}) abc.Add(part, 1);
        uint64_t size = 0;
        EXPECT_EQ(abc.Finish(&size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(size, 3u);
    }
    std::string bytes[3];
    uint32_t x = 12345;
    for (size_t i = 0; i < 3; ++i) {
        bytes[i].resize(i == 1 ? (40u << 20) + 17 : 3u << 20);
        for (char& c : bytes[i]) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    }
    WriteDigest* digests[4];
    WriteDigest a(&hasher), b(&hasher), c(&hasher), alone(nullptr);
    digests[0] = &a, digests[1] = &b, digests[2] = &c, digests[3] = &alone;
    const size_t steps[] = {1, 4096, 7, 1u << 20, 65536, 24u << 20, 333};
    size_t at[4] = {}, step = 0;
    for (bool more = true; more;) {
        more = false;
        for (size_t d = 0; d < 4; ++d) {
            const std::string& data = bytes[d == 3 ? 1 : d];
            const size_t n = std::min(steps[step++ % std::size(steps)], data.size() - at[d]);
            if (n == 0) continue;
            digests[d]->Add(data.data() + at[d], n);
            at[d] += n;
            more = true;
        }
    }
    c.Invalidate();
    uint64_t size = 0;
    EXPECT_EQ(a.Finish(&size), Sha256Of(bytes[0]));
    EXPECT_EQ(size, bytes[0].size());
    EXPECT_EQ(b.Finish(&size), Sha256Of(bytes[1]));
    EXPECT_EQ(size, bytes[1].size());
    EXPECT_EQ(c.Finish(&size), "");
    EXPECT_EQ(alone.Finish(&size), Sha256Of(bytes[1]));
}

// The publisher's file list as the launcher reads it.
TEST(SignedBuild, FileListParsing) {
    const std::string h(64, 'a');
    const struct {
        std::string json;
        bool ok;
    } cases[] = {
        {R"({"Version":"1.0.2.0","Files":[{"Path":"data/a.pak","Size":3,"Sha256":")" + h + R"("}]})", true},
        {R"({"Version":"1.0.2.0","Files":[]})", true},
        {R"({"Version":"1.0.2.0","Files":[{"Path":"a","Size":3,"Sha256":")" + h + R"(","Chunks":{"Size":93,"Sha256":")" + h + R"("}}]})", true},
        {R"({"Version":"1.0.2.0","Files":[{"Path":"a","Size":3,"Sha256":")" + h + R"(","Chunks":{"Size":0,"Sha256":")" + h + R"("}}]})", false},
        {R"({"Version":"1.0.2.0","Files":[{"Path":"a","Size":3,"Sha256":")" + h + R"(","Chunks":{"Size":93}}]})", false},
        {R"({"Version":"1.0.2.0","Files":[{"Path":"a","Size":3,"Sha256":")" + h + R"(","Chunks":")" + h + R"("}]})", false},
        {R"({"Version":"1.0.2.0","Files":[{"Path":"../x","Size":3,"Sha256":")" + h + R"("}]})", false},
        {R"({"Version":"1.0.2.0","Files":[{"Path":"A","Size":3,"Sha256":")" + h + R"("},{"Path":"a","Size":3,"Sha256":")" + h + R"("}]})", false},
        {R"({"Version":"1.0.2.0","Files":[{"Path":"a","Size":"3","Sha256":")" + h + R"("}]})", false},
        {R"({"Version":"1.0.2.0","Files":[{"Path":"a","Size":3,"Sha256":"ABC"}]})", false},
        {R"({"Version":"1.0.2.0","Version":"1.0.3.0","Files":[]})", false},
        {R"({"Version":1,"Files":[]})", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        BuildList list;
        EXPECT_EQ(ParseBuildList(c.json, &list), c.ok) << c.json;
    }
    BuildList list;
    ASSERT_TRUE(ParseBuildList(cases[0].json, &list));
    ASSERT_EQ(list.files.size(), 1u);
    EXPECT_EQ(list.files[0].path, L"data\\a.pak");
    EXPECT_EQ(list.files[0].size, 3u);
    EXPECT_EQ(list.version, L"1.0.2.0");
    EXPECT_EQ(list.files[0].chunksSize, 0u);
    ASSERT_TRUE(ParseBuildList(cases[2].json, &list));
    EXPECT_EQ(list.files[0].chunksSize, 93u);
    EXPECT_EQ(list.files[0].chunksSha256, h);
}

// A planted journal whose paths cross a junction or symbolic link inside the folder: the
// recovery refuses it, and nothing behind the link is touched.
TEST(Recovery, RefusesJournalThroughALink) {
    const std::wstring links = Archives() + L"journal_link\\";
    const std::wstring inst = links + L"inst\\";
    const struct {
        JournalPhase phase;
        bool move;
    } cases[] = {{JournalPhase::kExtracting, false}, {JournalPhase::kMoving, true}, {JournalPhase::kCommitted, true}};
    for (const auto& c : cases) {
        {
            Journal j;
            ASSERT_TRUE(j.Create(inst + kJournalName));
            j.Target(L"link\\victim.txt");
            if (c.move) j.Move({L"link\\victim.txt", L"link\\_victim.txt"});
            j.Phase(c.phase);
            ASSERT_TRUE(j.Flush());
        }
        EXPECT_FALSE(RecoverInterruptedUpdate(inst));
        EXPECT_EQ(zktest::ReadFileBytes(links + L"outside\\victim.txt"), "victim\n");
        EXPECT_TRUE(PathExists(inst + kJournalName));
        DeleteFileW((inst + kJournalName).c_str());
    }
}

// A stop asked for during the download means the installation never begins; one asked for
// between items takes back what was done.
TEST(Transaction, StopBeforeAndDuringTheInstallation) {
    std::wstring inst = FreshFolder(L"t_stop") + L"\\";
    Lay(inst, OldInstallation());
    const Files before = Snapshot(inst);
    {
        UpdateControl control;
        EXPECT_TRUE(control.RequestStop());
        EXPECT_EQ(Install(L"lzma2.7z", inst, &control), static_cast<UINT>(WM_EXTRACT_FAILED));
        EXPECT_EQ(Short(Without(Snapshot(inst), kArchiveName)), Short(before));
    }
    const std::wstring trace = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\stop_trace.txt";
    DeleteFileW(trace.c_str());
    ScopedEnv t(L"ZK_TEST_INSTALL_TRACE", trace);
    ScopedEnv slow(L"ZK_TEST_INSTALL_HOOK", L"sleep:extract:150");
    UpdateControl control;
    std::atomic<bool> done{false};
    bool sawExtraction = false;
    std::thread quitter([&] {
        // The player confirms leaving once the extraction has begun.
        while (!done) {
            if (zktest::ReadFileBytes(trace).find("extract 2") != std::string::npos) {
                sawExtraction = true;
                EXPECT_FALSE(control.RequestStop());  // installing: the window must wait
                return;
            }
            Sleep(10);
        }
    });
    UINT message = Install(L"lzma2.7z", inst, &control);
    done = true;
    quitter.join();
    EXPECT_TRUE(sawExtraction);
    EXPECT_EQ(message, static_cast<UINT>(WM_EXTRACT_FAILED));
    EXPECT_EQ(Short(Without(Snapshot(inst), kArchiveName)), Short(before));
    EXPECT_EQ(zktest::ReadFileBytes(trace).find("extract 5"), std::string::npos) << "did not stop between items";
}

// The journal written in three batches, then cut short at every length and read back: what is
// read is always exactly the records that are whole, never part of one.
TEST(Journal, CutShortAtEveryLength) {
    const std::wstring dir = FreshFolder(L"t_journal") + L"\\";
    const std::wstring path = dir + L"j";
    {
        Journal j;  // closed, not removed, at the end of the scope
        ASSERT_TRUE(j.Create(path));
        j.Archive(L"u.7z");
        j.Target(L"Zorvik.exe");
        j.Folder(L"data");
        j.Move({L"Zorvik.exe", L"_Zorvik.exe"});
        j.Phase(JournalPhase::kMoving);
        ASSERT_TRUE(j.Flush());
        j.Kept(L"data");
        j.Move({L"data\\a.pak", L"data\\_a.pak"});
        ASSERT_TRUE(j.Flush());
        j.Phase(JournalPhase::kExtracting);
        ASSERT_TRUE(j.Flush());
    }
    // The record sizes: header, A, T, D, M, P | K, M | P.
    auto size = [](std::vector<std::wstring> fields) {
        size_t units = 1;
        for (const auto& f : fields) units += f.size() + 1;
        return 8 + 2 * units;
    };
    const size_t sizes[] = {size({L"ZKJ", L"1"}), size({L"u.7z"}), size({L"Zorvik.exe"}), size({L"data"}),
                            size({L"Zorvik.exe", L"_Zorvik.exe"}), size({L"1"}), size({L"data"}),
                            size({L"data\\a.pak", L"data\\_a.pak"}), size({L"2"})};
    const std::string bytes = zktest::ReadFileBytes(path);
    size_t total = 0;
    for (size_t s : sizes) total += s;
    ASSERT_EQ(bytes.size(), total);
    const std::wstring cut = dir + L"cut";
    for (size_t len = 0; len <= bytes.size(); ++len) {
        size_t whole = 0, at = 0;
        while (whole < 9 && at + sizes[whole] <= len) at += sizes[whole++];
        ASSERT_TRUE(zktest::WriteFileBytes(cut, bytes.substr(0, len)));
        Journal r;
        ASSERT_EQ(r.Open(cut), Journal::OpenResult::kOpened);
        const JournalContent& c = r.Content();
        SCOPED_TRACE(testing::Message() << "cut at " << len << ", whole records " << whole);
        EXPECT_TRUE(c.known);
        EXPECT_EQ(c.archive, whole >= 2 ? L"u.7z" : L"");
        EXPECT_EQ(c.targets.size(), whole >= 3 ? 1u : 0u);
        EXPECT_EQ(c.folders.size(), whole >= 4 ? 1u : 0u);
        EXPECT_EQ(c.moves.size(), whole >= 8 ? 2u : whole >= 5 ? 1u : 0u);
        EXPECT_EQ(c.kept.size(), whole >= 7 ? 1u : 0u);
        EXPECT_EQ(c.phase, whole >= 9 ? JournalPhase::kExtracting : whole >= 6 ? JournalPhase::kMoving : JournalPhase::kPlanned);
        if (len == bytes.size()) {
            EXPECT_EQ(c.moves[1].aside, L"data\\_a.pak");
        }
    }
    // One damaged byte in the second batch: the first batch still counts, nothing after it.
    std::string damaged = bytes;
    damaged[sizes[0] + sizes[1] + sizes[2] + sizes[3] + sizes[4] + sizes[5] + 12] ^= 0x20;
    ASSERT_TRUE(zktest::WriteFileBytes(cut, damaged));
    Journal r;
    ASSERT_EQ(r.Open(cut), Journal::OpenResult::kOpened);
    EXPECT_EQ(r.Content().moves.size(), 1u);
    EXPECT_TRUE(r.Content().kept.empty());
    EXPECT_EQ(r.Content().phase, JournalPhase::kMoving);
}

// A journal the launcher did not write (a path leaving the folder) or cannot read (a later
// format), or one another launcher holds, is left alone: nothing is touched.
TEST(Recovery, LeavesJournalsItCannotTrustAlone) {
    const std::wstring base = FreshFolder(L"t_foreign") + L"\\";
    const std::wstring inst = base + L"inst\\";
    Lay(base, {{L"victim.txt", "must stay"}, {L"inst\\Zorvik.exe", "exe"}});
    {
        Journal j;
        ASSERT_TRUE(j.Create(inst + kJournalName));
        j.Target(L"..\\victim.txt");
        j.Move({L"Zorvik.exe", L"..\\victim.txt"});
        j.Phase(JournalPhase::kExtracting);
        ASSERT_TRUE(j.Flush());
    }
    EXPECT_FALSE(RecoverInterruptedUpdate(inst));
    EXPECT_EQ(zktest::ReadFileBytes(base + L"victim.txt"), "must stay");
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"Zorvik.exe"), "exe");
    EXPECT_TRUE(PathExists(inst + kJournalName));
    DeleteFileW((inst + kJournalName).c_str());

    // Held by a running installation.
    Journal live;
    ASSERT_TRUE(live.Create(inst + kJournalName));
    live.Target(L"Zorvik.exe");
    live.Phase(JournalPhase::kExtracting);
    ASSERT_TRUE(live.Flush());
    EXPECT_FALSE(RecoverInterruptedUpdate(inst));
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"Zorvik.exe"), "exe");
    // ... and an update started meanwhile fails before it touches anything.
    EXPECT_EQ(Install(L"lzma2.7z", inst), static_cast<UINT>(WM_EXTRACT_FAILED));
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"Zorvik.exe"), "exe");
    live.Remove();
    EXPECT_TRUE(RecoverInterruptedUpdate(inst));
}

// ---- The player's files and everything outside the folder ---------------------------------

// An installed signed build with the player's files around it and a file outside the folder;
// a new signed build (p_build.zip) that now lists a file where the player keeps a mod and a file
// where the player has a folder. A player's entry at a path the new build lists is kept beside
// it under a "_" name; only files of the installed build's list, holding exactly its bytes, are
// removed as dropped; the index caches digests and decides nothing, so a planted one naming the
// player's files with their real stamps costs nothing; the player's own "temp" stays.
TEST(PlayerFiles, NeverLostWhateverTheNewBuildLists) {
    const Files oldBuild = {{L"versionConfig.dat", "1.0.0.0"}, {L"Zorvik.exe", "old exe"}, {L"data\\a.pak", "old pak"},
                            {L"data\\dropped.pak", "only the old build"}};
    const Files newBuild = {{L"versionConfig.dat", "2.0.0.0"}, {L"Zorvik.exe", "new exe"}, {L"data\\a.pak", "new pak"},
                            {L"data\\new.pak", "new in 2"}, {L"screens", "screens is a file in 2"}};
    enum Known { kInstalledList, kNoList };
    const struct {
        const char* name;
        Known known;
        Files player;         // laid beside the old build
        bool plantIndex;      // an index naming the player's files with their real stamps and digests
        bool editDropped;     // the player changed the file the new build drops
        Files kept;           // besides the new build, after
    } cases[] = {
        {"the installed build's list known", kInstalledList,
         {{L"user.ini", "the player's"}, {L"data\\new.pak", "the player's mod"}, {L"screens\\1.png", "a shot"},
          {L"temp", "the player's notes\r\n"}},
         false, false,
         {{L"user.ini", "the player's"}, {L"data\\_new.pak", "the player's mod"}, {L"_screens", "<dir>"},
          {L"_screens\\1.png", "a shot"}, {L"temp", "the player's notes\r\n"}}},
        {"a dropped file the player changed", kInstalledList, {{L"user.ini", "the player's"}}, false, true,
         {{L"user.ini", "the player's"}, {L"data\\dropped.pak", "changed by the player"}}},
        {"a planted index naming the player's files", kInstalledList,
         {{L"user.ini", "the player's"}, {L"saves\\1.sav", "a save"}}, true, false,
         {{L"user.ini", "the player's"}, {L"saves", "<dir>"}, {L"saves\\1.sav", "a save"}}},
        // Without the installed build's list nothing is removed as dropped, whatever an index says;
        // a folder at a listed file's path is still the player's.
        {"no list of the installed build, a planted index", kNoList,
         {{L"user.ini", "the player's"}, {L"screens\\1.png", "a shot"}}, true, false,
         {{L"user.ini", "the player's"}, {L"_screens", "<dir>"}, {L"_screens\\1.png", "a shot"},
          {L"data\\dropped.pak", "only the old build"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring root = FreshFolder(L"t_player");
        const std::wstring inst = root + L"\\inst\\";
        Lay(root + L"\\", {{L"outside.txt", "outside the folder"}});
        Lay(inst, oldBuild);
        Lay(inst, c.player);
        if (c.editDropped) Lay(inst, {{L"data\\dropped.pak", "changed by the player"}});
        std::vector<IndexEntry> index;
        for (const auto& f : oldBuild) {
            IndexEntry e{f.first, 0, 0, Sha256Of(f.second)};
            ASSERT_TRUE(ReadFileIdentity(inst + f.first, &e));
            index.push_back(e);
        }
        if (c.plantIndex)
            for (const auto& f : c.player) {
                IndexEntry e{f.first, 0, 0, Sha256Of(f.second)};
                ASSERT_TRUE(ReadFileIdentity(inst + f.first, &e));
                index.push_back(e);
            }
        ASSERT_TRUE(WriteBuildIndex(inst + kIndexName, index));
        ASSERT_TRUE(CopyFileW((Archives() + L"p_build.zip").c_str(), (inst + kArchiveName).c_str(), FALSE));
        const BuildList list = ListOf(newBuild), installed = ListOf(oldBuild);
        InstallOptions options;
        options.build = &list;
        if (c.known == kInstalledList) options.installed = &installed;
        const UpdateResult result = InstallArchive(inst, inst + kArchiveName, options);
        EXPECT_EQ(FinalMessage(result), static_cast<UINT>(WM_UPDATE_FINISHED));
        Files want = newBuild;
        want[L"data"] = "<dir>";
        want.insert(c.kept.begin(), c.kept.end());
        EXPECT_EQ(Short(Without(Without(Snapshot(inst), kArchiveName), kIndexName)), Short(want));
        EXPECT_EQ(zktest::ReadFileBytes(root + L"\\outside.txt"), "outside the folder");
    }
}

// A failure of that build after the player's entries moved aside gives them back at their names.
TEST(PlayerFiles, GivenBackWhenTheInstallationFails) {
    const std::wstring inst = FreshFolder(L"t_player_back") + L"\\";
    const Files before = {{L"versionConfig.dat", "1.0.0.0"}, {L"data\\new.pak", "the player's mod"},
                          {L"screens\\1.png", "a shot"}};
    Lay(inst, before);
    ASSERT_TRUE(CopyFileW((Archives() + L"p_build.zip").c_str(), (inst + kArchiveName).c_str(), FALSE));
    const Files snapshot = Snapshot(inst);
    BuildList list = ListOf({{L"versionConfig.dat", "2.0.0.0"}, {L"Zorvik.exe", "new exe"}, {L"data\\a.pak", "new pak"},
                             {L"data\\new.pak", "new in 2"}, {L"screens", "screens is a file in 2"}});
    for (BuildFile& f : list.files)
        if (f.path == L"data\\a.pak") f.sha256 = Sha256Of("another pak");  // not the listed build
    const BuildList installed = ListOf({{L"versionConfig.dat", "1.0.0.0"}});
    InstallOptions options;
    options.build = &list;
    options.installed = &installed;
    EXPECT_EQ(InstallArchive(inst, inst + kArchiveName, options).step, UpdateStep::kBuild);
    EXPECT_EQ(Snapshot(inst), snapshot);
}

// An item that inflates past the size the signed list gives it fails at once, as it is written
// (the reader's data is never trusted to stop), and the installation is as it was. Without a
// list, the archive's own size bounds each item.
TEST(ItemSize, NeverWrittenPastTheListedSize) {
    const std::wstring root = FreshFolder(L"t_oversized");
    const std::wstring inst = root + L"\\inst\\";
    Lay(inst, {{L"versionConfig.dat", "1.0.0.0"}, {L"user.ini", "the player's"}});
    const Files before = Snapshot(inst);
    BuildList list;
    ASSERT_TRUE(ParseBuildList(zktest::ReadFileBytes(Archives() + L"oversized\\files.json"), &list));
    ASSERT_TRUE(CopyFileW((Archives() + L"oversized\\full.7z").c_str(), (inst + kArchiveName).c_str(), FALSE));
    InstallOptions options;
    options.build = &list;
    const UpdateResult result = InstallArchive(inst, inst + kArchiveName, options);
    EXPECT_EQ(result.step, UpdateStep::kExtract);
    EXPECT_EQ(result.code, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(Without(Snapshot(inst), kArchiveName), Without(before, kArchiveName));
    // The same package with a list that gives the item its real size installs.
    list.files[0].size = 4u << 20;
    list.files[0].sha256 = Sha256Of(std::string(4u << 20, '\0'));
    EXPECT_TRUE(InstallArchive(inst, inst + kArchiveName, options).ok());
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"data\\big.pak").size(), 4u << 20);
}

// The leftover list goes to "temp" only over a list of the launcher's own: a player's file, a
// folder or a link there stays as it is (and what it points to), and the list is not written.
TEST(PlayerFiles, LeftoverListNeverOverwritesWhatIsNotItsOwn) {
    enum Temp { kNone, kOwnList, kPlayersFile, kFolder, kFileLink };
    const struct {
        const char* name;
        Temp temp;
        const char* after;  // temp's content afterwards ("<dir>" for the folder)
    } cases[] = {
        {"no temp", kNone, "_data"},
        {"an earlier list of its own", kOwnList, "_data"},
        {"the player's file", kPlayersFile, "my notes\r\nline 2\r\n"},
        {"a folder", kFolder, "<dir>"},
        {"a link to a file outside", kFileLink, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring root = FreshFolder(L"t_temp");
        const std::wstring inst = root + L"\\inst\\";
        Lay(root + L"\\", {{L"outside.txt", "outside the folder"}});
        Lay(inst, {{L"data\\old.dat", "old"}, {L"locked.bin", "old locked"}});
        if (c.temp == kOwnList) Lay(inst, {{L"temp", "_old.dll"}});
        if (c.temp == kPlayersFile) Lay(inst, {{L"temp", "my notes\r\nline 2\r\n"}});
        if (c.temp == kFolder) Lay(inst, {{L"temp\\inner.txt", "inner"}});
        if (c.temp == kFileLink) {
            ASSERT_TRUE(zktest::PlantLink(inst + L"temp", root + L"\\outside.txt"));
        }
        UINT message;
        {
            // A file of the folder the archive replaces as a whole is held open: a leftover.
            const zk::KernelHandle held = HoldOpen(inst + L"data\\old.dat");
            ASSERT_TRUE(held);
            message = Install(L"folder.zip", inst);
        }
        EXPECT_EQ(message, static_cast<UINT>(WM_UPDATE_FINISHED));
        EXPECT_EQ(zktest::ReadFileBytes(inst + L"data\\a.pak"), "new pak");
        if (c.after && std::string(c.after) == "<dir>") {
            EXPECT_EQ(zktest::ReadFileBytes(inst + L"temp\\inner.txt"), "inner");
        } else if (c.after) {
            EXPECT_EQ(zktest::ReadFileBytes(inst + L"temp"), c.after);
        }
        EXPECT_EQ(zktest::ReadFileBytes(root + L"\\outside.txt"), "outside the folder");
        zktest::RemoveTreeOnDisk(root);
    }
}

}  // namespace
