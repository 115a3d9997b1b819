// ZorvikLauncher.exe ended (TerminateProcess from its test hook) at every step its installation
// journal records: moving aside, extraction, the version file, the commit, the removal of the
// old version after the client has started, and with a journal write cut in half. Then it is
// started again, once with the update server answering 404 and once offering the update. No
// start finds a mixed installation: before the commit the old version comes back whole, after
// it the new one is whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "debug_listener.h"
#include "launch_helpers.h"
#include "test_env.h"

namespace {

const char kOld[] = "1.0.3.12";
const char kNew[] = "1.0.3.13";
const wchar_t kJournal[] = L"zk_update.journal";

using Snap = std::map<std::wstring, std::string>;

// Every entry below folder: relative path -> size and hash of the content, "<dir>" for a folder.
// The client's own record and the downloaded archive are not part of the installation.
void Walk(const std::wstring& root, const std::wstring& rel, Snap& out) {
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((root + rel + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = rel + name;
        if (path == L"client_run.txt" || path == L"zk_update.archive") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path] = "<dir>";
            Walk(root, path + L"\\", out);
        } else {
            const std::string data = zktest::ReadFileBytes(root + path);
            out[path] = std::to_string(data.size()) + ":" + std::to_string(std::hash<std::string>()(data));
        }
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
}

Snap Snapshot(const std::wstring& folder) {
    Snap s;
    Walk(folder, L"", s);
    return s;
}

BOOL CALLBACK CloseBoxesOf(HWND wnd, LPARAM pid) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(wnd, &owner);
    wchar_t cls[32] = {};
    ::GetClassNameW(wnd, cls, 32);
    if (owner == static_cast<DWORD>(pid) && wcscmp(cls, L"MessageBox") == 0) ::PostMessageW(wnd, WM_CLOSE, 0, 0);
    return TRUE;
}

// Waits for a launcher to end, dismissing its message boxes as a player would; its exit code.
DWORD WaitAnsweringBoxes(const PROCESS_INFORMATION& pi) {
    for (int waited = 0; ::WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT; waited += 50) {
        ::EnumWindows(CloseBoxesOf, static_cast<LPARAM>(pi.dwProcessId));
        if (waited > 120000) {
            ADD_FAILURE() << "the launcher did not end";
            ::TerminateProcess(pi.hProcess, 1);
        }
    }
    DWORD code = 0xFFFFFFFF;
    ::GetExitCodeProcess(pi.hProcess, &code);
    return code;
}

struct Step {
    std::string kind;
    int n;
};

class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        manifest_ = zktest::ServedManifestPath();
        ASSERT_FALSE(manifest_.empty());
        trace_ = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\trace.txt";
    }
    void TearDown() override { ::DeleteFileW(manifest_.c_str()); }

    // The old version: the launcher, its library, the client, data, a file the archive does not
    // know, and a file only the old data folder holds.
    void LayOld() {
        inst_ = zktest::FreshFolder("inst");
        const std::wstring own = zktest::OwnFolder();
        ASSERT_TRUE(::CopyFileW((own + L"ZorvikLauncher.exe").c_str(), (inst_ + L"ZorvikLauncher.exe").c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW((own + L"zk_net.dll").c_str(), (inst_ + L"zk_net.dll").c_str(), FALSE));
        // The old client: the same program with a few bytes more, so that old and new differ.
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"Zorvik.exe", zktest::ReadFileBytes(own + L"ZorvikDemoClient.exe") + "old"));
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"versionConfig.dat", kOld));
        for (const wchar_t* d : {L"data", L"bin"}) ::CreateDirectoryW((inst_ + d).c_str(), nullptr);
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"data\\readme.txt", "old data"));
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"data\\old.txt", "only in the old version"));
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"bin\\x.dll", "old x"));
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"keep.txt", "not in the archive"));
    }

    void Offer() {
        ASSERT_TRUE(zktest::WriteFileBytes(
            manifest_, std::string("{\"Code\":0,\"Msg\":\"\",\"Data\":{\"LatestVersion\":\"") + kNew +
                           "\",\"UpdateContent\":\"crash test\",\"DownloadUrl\":\"https://localhost:18443/zkwin/multi.7z\"}}"));
    }
    void Withdraw() { ::DeleteFileW(manifest_.c_str()); }

    // Runs the launcher (with the given test hook, "" for none) until it ends; message boxes
    // are dismissed as a player would. Returns the exit code.
    DWORD Run(const std::wstring& hook) {
        ::DeleteFileW((inst_ + L"client_run.txt").c_str());
        ::SetEnvironmentVariableW(L"ZK_TEST_INSTALL_HOOK", hook.empty() ? nullptr : hook.c_str());
        ::SetEnvironmentVariableW(L"ZK_TEST_INSTALL_TRACE", trace_.c_str());
        std::wstring cmd = L"\"" + inst_ + L"ZorvikLauncher.exe\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        const BOOL started =
            ::CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, inst_.c_str(), &si, &pi);
        ::SetEnvironmentVariableW(L"ZK_TEST_INSTALL_HOOK", nullptr);
        ::SetEnvironmentVariableW(L"ZK_TEST_INSTALL_TRACE", nullptr);
        if (!started) {
            ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
            return 0xFFFFFFFF;
        }
        const DWORD code = WaitAnsweringBoxes(pi);
        lines_.clear();
        for (const std::string& l : listener_.Lines(pi.dwProcessId)) lines_ += "\n  " + l;
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        return code;
    }

    // A started client writes its record within moments; one never started is given a second.
    bool ClientStarted(DWORD ms = 15000) { return !zktest::WaitForClientRecord(inst_, ms).empty(); }

    // A whole update of the old version, its steps traced: both versions as they are on disk.
    void UpdateOnce(Snap& oldVersion, Snap& newVersion) {
        ASSERT_NO_FATAL_FAILURE(LayOld());
        oldVersion = Snapshot(inst_);
        Offer();
        ::DeleteFileW(trace_.c_str());
        ASSERT_EQ(Run(L""), 0u);
        ASSERT_TRUE(ClientStarted());
        newVersion = Snapshot(inst_);
    }

    std::vector<Step> Trace() {
        std::vector<Step> steps;
        std::istringstream in(zktest::ReadFileBytes(trace_));
        Step s;
        while (in >> s.kind >> s.n) steps.push_back(s);
        return steps;
    }

    std::wstring inst_, manifest_, trace_;
    zktest::DebugListener listener_;
    std::string lines_;  // what the last run wrote on the debugger channel, for failure messages
};

}  // namespace

TEST_F(Recovery, EndedAtEveryStepThenStartedAgain) {
    // A whole update first: the new version, and the steps it takes.
    Snap oldVersion, newVersion;
    ASSERT_NO_FATAL_FAILURE(UpdateOnce(oldVersion, newVersion));
    ASSERT_EQ(zktest::ReadFileBytes(inst_ + L"versionConfig.dat"), kNew);
    ASSERT_NE(oldVersion, newVersion);
    const std::vector<Step> steps = Trace();
    size_t version = steps.size(), commit = steps.size(), finish = steps.size(), extracts = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == "version") version = i;
        if (steps[i].kind == "extract") ++extracts;
        if (steps[i].kind == "finish") finish = i;
    }
    for (size_t i = version; i < steps.size(); ++i)
        if (steps[i].kind == "journal") {
            commit = i;
            break;
        }
    ASSERT_LT(version, steps.size());
    ASSERT_LT(commit, steps.size());
    ASSERT_GE(extracts, 10u);
    EXPECT_EQ(steps[version - 1].kind, "extract") << "the version file goes in place after the last item";
    // The old version is removed after the client has started.
    ASSERT_LT(finish, steps.size());
    EXPECT_GT(finish, commit);
    for (size_t i = commit; i < steps.size(); ++i) {
        if (steps[i].kind == "remove") {
            EXPECT_GT(i, finish);
        }
    }

    struct Case {
        std::wstring hook;
        bool committed;  // ended after the commit: the new version is whole
        bool beforeVersion;
        bool afterClient = false;  // ended in the removal that follows the client start
    };
    std::vector<Case> cases;
    int journals = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string& k = steps[i].kind;
        const std::wstring kind(k.begin(), k.end());
        cases.push_back({L"kill:" + kind + L":" + std::to_wstring(steps[i].n), i >= commit, i < version, i >= finish});
        if (k == "journal") {
            ++journals;
            // Cut in half, the batch never counts: as if ended just before it.
            cases.push_back({L"torn:journal:" + std::to_wstring(steps[i].n), i > commit, i <= version});
        }
    }
    ASSERT_GE(journals, 3);
    std::printf("ending the launcher at %zu points of an installation of %zu items\n", cases.size(), extracts);

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hook.c_str());
        ASSERT_NO_FATAL_FAILURE(LayOld());
        Offer();
        ASSERT_EQ(Run(c.hook), 9u) << "the launcher was not ended at this step";
        if (c.afterClient) {
            // The new client was started before the launcher ended; the old version was not
            // (or not completely) removed yet.
            EXPECT_TRUE(ClientStarted()) << "the launcher's lines:" << lines_;
            EXPECT_NE(::GetFileAttributesW((inst_ + kJournal).c_str()), INVALID_FILE_ATTRIBUTES);
        }
        // An installation stopped before the version file was put in place never claims the
        // new version, even before any start repairs it.
        if (c.beforeVersion) {
            EXPECT_NE(zktest::ReadFileBytes(inst_ + L"versionConfig.dat"), kNew);
        }

        // The update server is down: the start alone makes the installation whole again.
        Withdraw();
        EXPECT_EQ(Run(L""), 0u);
        EXPECT_FALSE(ClientStarted(1000));
        EXPECT_EQ(Snapshot(inst_), c.committed ? newVersion : oldVersion);

        // The server offers the update: it installs and the new client starts (or, when the
        // new version was already whole, the client starts at once).
        Offer();
        EXPECT_EQ(Run(L""), 0u);
        EXPECT_TRUE(ClientStarted()) << "the launcher's lines:" << lines_;
        EXPECT_EQ(Snapshot(inst_), newVersion);
        EXPECT_EQ(::GetFileAttributesW((inst_ + kJournal).c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// Ended during the installation, then ended again during the recovery of the next start (at its
// first, middle and last step) and once more during the recovery after that: the next start,
// with the update server down, still finds the old version whole, and the update installs.
TEST_F(Recovery, RecoveryEndedAgainAndAgain) {
    Snap oldVersion, newVersion;
    ASSERT_NO_FATAL_FAILURE(UpdateOnce(oldVersion, newVersion));
    // Where a rollback has the most to do: after the moves, in the middle of the extraction, and
    // with the new version file already in place.
    std::vector<std::wstring> points = {L"kill:journal:2", L"kill:version:1"};
    size_t extracts = 0;
    for (const Step& s : Trace())
        if (s.kind == "extract") ++extracts;
    ASSERT_GE(extracts, 4u);
    points.push_back(L"kill:extract:" + std::to_wstring(extracts / 2));

    for (const std::wstring& point : points) {
        // How many steps the recovery of this point takes.
        ASSERT_NO_FATAL_FAILURE(LayOld());
        Offer();
        ASSERT_EQ(Run(point), 9u);
        Withdraw();
        ::DeleteFileW(trace_.c_str());
        ASSERT_EQ(Run(L""), 0u);
        int undo = 0;
        for (const Step& s : Trace())
            if (s.kind == "undo") ++undo;
        ASSERT_GT(undo, 2) << point.c_str();
        ASSERT_EQ(Snapshot(inst_), oldVersion);

        for (int r : {1, (undo + 1) / 2, undo}) {
            SCOPED_TRACE(testing::Message() << point.c_str() << ", recovery ended at step " << r << " of " << undo);
            ASSERT_NO_FATAL_FAILURE(LayOld());
            Offer();
            ASSERT_EQ(Run(point), 9u);
            Withdraw();
            EXPECT_EQ(Run(L"kill:undo:" + std::to_wstring(r)), 9u);
            // Once more, unless that recovery has nothing left to do.
            const DWORD again = Run(L"kill:undo:1");
            EXPECT_TRUE(again == 9u || (r == undo && again == 0u)) << again;
            EXPECT_EQ(Run(L""), 0u);
            EXPECT_FALSE(ClientStarted(1000));
            EXPECT_EQ(Snapshot(inst_), oldVersion);
            EXPECT_EQ(::GetFileAttributesW((inst_ + kJournal).c_str()), INVALID_FILE_ATTRIBUTES);
            Offer();
            EXPECT_EQ(Run(L""), 0u);
            EXPECT_TRUE(ClientStarted()) << "the launcher's lines:" << lines_;
            EXPECT_EQ(Snapshot(inst_), newVersion);
        }
    }
}

// Two launchers started together on one installation that needs the update: one installs, the
// other waits for it and then finds the installation up to date. Neither sees it half-way.
TEST_F(Recovery, TwoLaunchersAtOnce) {
    ASSERT_NO_FATAL_FAILURE(LayOld());
    Offer();
    // Slowed, so that the second launcher starts while the first installs.
    ::SetEnvironmentVariableW(L"ZK_TEST_INSTALL_HOOK", L"sleep:extract:100");
    std::wstring cmd = L"\"" + inst_ + L"ZorvikLauncher.exe\"";
    PROCESS_INFORMATION pi[2] = {};
    for (auto& p : pi) {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        std::wstring line = cmd;
        ASSERT_TRUE(::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, inst_.c_str(), &si, &p));
    }
    ::SetEnvironmentVariableW(L"ZK_TEST_INSTALL_HOOK", nullptr);
    for (auto& p : pi) {
        EXPECT_EQ(WaitAnsweringBoxes(p), 0u);
        ::CloseHandle(p.hThread);
        ::CloseHandle(p.hProcess);
    }
    EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"versionConfig.dat"), kNew);
    EXPECT_EQ(::GetFileAttributesW((inst_ + kJournal).c_str()), INVALID_FILE_ATTRIBUTES);
    // One update: each launcher's lines say what it did.
    int updates = 0, waits = 0;
    for (const auto& p : pi) {
        bool updated = false;
        for (const std::string& l : listener_.Lines(p.dwProcessId)) {
            if (l == "[Zorvik] bNeedUpdate Start") updated = true;
            if (l.find("another launcher") != std::string::npos) ++waits;
        }
        updates += updated;
    }
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(waits, 0) << "the second launcher gave up instead of waiting";
}
