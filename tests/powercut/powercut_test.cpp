// ZorvikLauncher.exe updating an installation on a file system that loses, at a power cut, all
// it was not told to keep: file contents not flushed, and names (new ones, renames, deletions) in
// folders not flushed (powercut_fs.c). The power goes at a chosen call of the update, the system
// comes back, and the launcher is started again, once with the update server down and once
// offering the update: each start finds the old or the new version exactly, the player's files
// and a file outside the installation byte for byte as they were.
//
// The cut points come from a whole update traced by the file system itself: after flushes,
// before and after the version file's rename, during the moves, during the removal after the
// client start. ZK_POWERCUT_SWEEP=1 takes every flush, rename and removal instead (minutes).
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launch_helpers.h"
#include "test_env.h"

namespace {

const char kOld[] = "1.0.3.12";
const char kNew[] = "1.0.3.13";

using Snap = std::map<std::wstring, std::string>;

// Every entry below folder: relative path -> bytes, "<dir>" for a folder. The stand-in client's
// record (and the file it writes it through) and the download (the archive and its resume
// record) are not part of the installation.
void Walk(const std::wstring& root, const std::wstring& rel, Snap& out) {
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((root + rel + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = rel + name;
        if (path == L"client_run.txt" || path == L"client_run.txt.tmp" || path == L"zk_update.archive" ||
            path == L"zk_update.download")
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path] = "<dir>";
            Walk(root, path + L"\\", out);
        } else {
            out[path] = zktest::ReadFileBytes(root + path);
        }
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
}

Snap Snapshot(const std::wstring& folder) {
    Snap s;
    Walk(folder, L"", s);
    return s;
}

std::string Diff(const Snap& got, const Snap& want) { return zktest::SnapshotDiff(got, want); }

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring p = path + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(p);
            } else {
                ::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(p.c_str());
            }
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
    }
    ::RemoveDirectoryW(path.c_str());
}

BOOL CALLBACK CloseBoxesOf(HWND wnd, LPARAM pid) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(wnd, &owner);
    wchar_t cls[32] = {};
    ::GetClassNameW(wnd, cls, 32);
    if (owner == static_cast<DWORD>(pid) && wcscmp(cls, L"MessageBox") == 0) ::PostMessageW(wnd, WM_CLOSE, 0, 0);
    return TRUE;
}

// Waits for every stand-in client to end, so that the next start finds its image free.
void WaitForClientsToEnd() {
    const HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof e;
    for (BOOL more = ::Process32FirstW(snap, &e); more; more = ::Process32NextW(snap, &e)) {
        if (_wcsicmp(e.szExeFile, L"Zorvik.exe") != 0) continue;
        const HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, e.th32ProcessID);
        if (!p) continue;
        ::WaitForSingleObject(p, 10000);
        ::CloseHandle(p);
    }
    ::CloseHandle(snap);
}

// One call the file system logged: "SEQ OP PATH [PATH2]".
struct Call {
    std::string op, path, path2;
};

// One mounted file system: its control file and its log.
class Mount {
public:
    Mount(const std::string& dir, int i)
        : root_(zktest::WinePath(dir + "/m" + std::to_string(i)) + L"\\"),
          log_(zktest::WinePath(dir + "/log" + std::to_string(i))) {}
    const std::wstring& root() const { return root_; }
    void Control(const std::string& command) const {
        const std::wstring path = root_ + L".powercut";
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        DWORD n = 0;
        ::WriteFile(h, command.data(), static_cast<DWORD>(command.size()), &n, nullptr);
        ::CloseHandle(h);
    }
    std::string Status() const { return zktest::ReadFileBytes(root_ + L".powercut"); }
    size_t LogSize() const { return zktest::ReadFileBytes(log_).size(); }
    std::vector<Call> CallsSince(size_t at) const {
        std::vector<Call> calls;
        const std::string text = zktest::ReadFileBytes(log_);
        std::istringstream in(text.substr(std::min(at, text.size())));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            std::string seq;
            Call c;
            l >> seq >> c.op >> c.path >> c.path2;
            calls.push_back(c);
        }
        return calls;
    }

private:
    std::wstring root_, log_;
};

struct Cut {
    std::string command;  // the file system's "cut" command
    std::string what;  // for the messages
};

struct Variant {
    const char* name;
    Snap player;  // the player's own files in the installation
};

class PowerCut : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zktest::Env("ZK_POWERCUT");
        const std::string why = zktest::ReadFileBytes(zktest::WinePath(dir_ + "/unavailable"));
        if (!why.empty()) GTEST_SKIP() << "no FUSE file system: " << why;
        for (int i = 0;; ++i) {
            if (::GetFileAttributesW(zktest::WinePath(dir_ + "/m" + std::to_string(i)).c_str()) ==
                INVALID_FILE_ATTRIBUTES)
                break;
            mounts_.emplace_back(dir_, i);
        }
        ASSERT_FALSE(mounts_.empty());
        manifest_ = zktest::ServedManifestPath();
        ASSERT_FALSE(manifest_.empty());
    }
    void TearDown() override { ::DeleteFileW(manifest_.c_str()); }

    void Offer() const {
        ASSERT_TRUE(zktest::WriteFileBytes(
            manifest_, std::string("{\"Code\":0,\"Msg\":\"\",\"Data\":{\"LatestVersion\":\"") + kNew +
                           "\",\"UpdateContent\":\"power cut\",\"DownloadUrl\":\"https://localhost:18443/zkwin/multi.7z\"}}"));
    }
    void Withdraw() const { ::DeleteFileW(manifest_.c_str()); }

    // The old version (as the recovery tests lay it out) in a fresh folder on the mount, a file
    // outside it, and the variant's files of the player's; then all of it is on the disk.
    static std::wstring LayOld(const Mount& m, int n, const Snap& player) {
        const std::wstring own = zktest::OwnFolder();
        const std::wstring top = m.root() + L"c" + std::to_wstring(n);
        const std::wstring inst = top + L"\\inst\\";
        ::CreateDirectoryW(top.c_str(), nullptr);
        ::CreateDirectoryW(inst.c_str(), nullptr);
        bool ok = ::CopyFileW((own + L"ZorvikLauncher.exe").c_str(), (inst + L"ZorvikLauncher.exe").c_str(), FALSE) &&
                  ::CopyFileW((own + L"zk_net.dll").c_str(), (inst + L"zk_net.dll").c_str(), FALSE);
        ok = ok && zktest::WriteFileBytes(inst + L"Zorvik.exe", zktest::ReadFileBytes(own + L"ZorvikDemoClient.exe") + "old");
        ok = ok && zktest::WriteFileBytes(inst + L"versionConfig.dat", kOld);
        for (const wchar_t* d : {L"data", L"bin"}) ::CreateDirectoryW((inst + d).c_str(), nullptr);
        ok = ok && zktest::WriteFileBytes(inst + L"data\\readme.txt", "old data") &&
             zktest::WriteFileBytes(inst + L"data\\old.txt", "only in the old version") &&
             zktest::WriteFileBytes(inst + L"bin\\x.dll", "old x") &&
             zktest::WriteFileBytes(inst + L"keep.txt", "not in the archive") &&
             zktest::WriteFileBytes(top + L"\\outside.txt", "a file beside the installation");
        for (const auto& f : player) {
            const size_t slash = f.first.rfind(L'\\');
            if (slash != std::wstring::npos) ::CreateDirectoryW((inst + f.first.substr(0, slash)).c_str(), nullptr);
            ok = ok && zktest::WriteFileBytes(inst + f.first, f.second);
        }
        m.Control("sync");
        return ok ? inst : L"";
    }

    // Starts the launcher in `inst`, dismissing its boxes; with `cut`, ends it (as the power
    // would) once the file system reports the cut. What happened, for the messages.
    static std::string Run(const std::wstring& inst, const Mount* cut) {
        std::wstring cmd = L"\"" + inst + L"ZorvikLauncher.exe\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!::CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, inst.c_str(), &si, &pi))
            return "not started: " + std::to_string(::GetLastError());
        std::string what = "ended";
        for (int waited = 0; ::WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT; waited += 20) {
            if (cut && cut->Status().rfind("cut", 0) == 0) {
                ::TerminateProcess(pi.hProcess, 1);
                what = "cut";
                break;
            }
            if (waited % 100 == 0) ::EnumWindows(CloseBoxesOf, static_cast<LPARAM>(pi.dwProcessId));
            if (waited > 120000) {
                ::TerminateProcess(pi.hProcess, 1);
                what = "did not end";
                break;
            }
        }
        ::WaitForSingleObject(pi.hProcess, 10000);
        // The power may have gone just before the launcher ended by itself.
        if (cut && what == "ended" && cut->Status().rfind("cut", 0) == 0) what = "cut";
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        return what;
    }

    std::string dir_;
    std::vector<Mount> mounts_;
    std::wstring manifest_;
};

// Every cut point of a traced update: the calls the file system saw, counted as its "cut"
// command counts them.
std::vector<Cut> CutPoints(const std::vector<Call>& calls, bool sweep) {
    std::vector<Cut> cuts;
    long flushes = 0, renames = 0, removes = 0;
    long versionRename = 0, removesAtVersion = 0;
    std::vector<long> moves;  // renames of the installation's items before the version file's
    for (const Call& c : calls) {
        if (c.op == "fsync" || c.op == "fsyncdir") ++flushes;
        if (c.op == "unlink" || c.op == "rmdir") ++removes;
        if (c.op != "rename") continue;
        ++renames;
        if (c.path2.size() >= 18 && c.path2.compare(c.path2.size() - 18, 18, "/versionConfig.dat") == 0 &&
            !versionRename) {
            versionRename = renames;
            removesAtVersion = removes;
        } else if (!versionRename && c.path.find("zk_update.") == std::string::npos) {
            moves.push_back(renames);
        }
    }
    auto add = [&](const std::string& command, const std::string& what) { cuts.push_back({command, what}); };
    std::set<long> f;
    if (sweep) {
        for (long k = 1; k <= flushes; ++k) f.insert(k);
    } else {
        for (long k : {1L, 2L, 3L, flushes / 3, flushes / 2, (2 * flushes) / 3, flushes - 2, flushes - 1, flushes})
            if (k >= 1 && k <= flushes) f.insert(k);
    }
    for (long k : f) add("cut after flush " + std::to_string(k), "after flush " + std::to_string(k) + " of " + std::to_string(flushes));
    if (versionRename) {
        add("cut before rename 1 /versionConfig.dat", "before the version file's rename");
        add("cut after rename 1 /versionConfig.dat", "after the version file's rename");
    }
    std::vector<long> m = moves;
    if (!sweep && m.size() > 2) m = {moves.front(), moves[moves.size() / 2], moves.back()};
    for (long k : m) add("cut after rename " + std::to_string(k), "during the moves, after rename " + std::to_string(k));
    const long after = removes - removesAtVersion;  // the removal of the old version
    std::set<long> r;
    if (sweep) {
        for (long k = 1; k <= after; ++k) r.insert(removesAtVersion + k);
    } else {
        for (long k : {1L, after / 2, after})
            if (k >= 1) r.insert(removesAtVersion + k);
    }
    for (long k : r)
        add("cut after remove " + std::to_string(k),
            "during the removal after the client start, after removal " + std::to_string(k - removesAtVersion) + " of " +
                std::to_string(after));
    return cuts;
}

}  // namespace

TEST_F(PowerCut, EveryCutLeavesTheOldOrTheNewVersionWhole) {
    const Variant variants[] = {
        {"without the player's files", {}},
        {"with the player's files",
         {{L"saves\\slot1.sav", "the player's save"}, {L"user.ini", "my keys"}, {L"screenshots\\1.png", "png"}}},
    };
    // A whole update, traced, on the first mount: both versions as they are on disk, and the calls.
    const Mount& first = mounts_[0];
    int folder = 0;
    const std::wstring ref = LayOld(first, folder++, variants[1].player);
    ASSERT_FALSE(ref.empty());
    Snap oldVersion = Snapshot(ref);
    Offer();
    const size_t at = first.LogSize();
    ASSERT_EQ(Run(ref, nullptr), "ended");
    ASSERT_FALSE(zktest::WaitForClientRecord(ref, 15000).empty()) << "the update did not end in the client's start";
    WaitForClientsToEnd();
    Snap newVersion = Snapshot(ref);
    ASSERT_EQ(zktest::ReadFileBytes(ref + L"versionConfig.dat"), kNew);
    for (const auto& p : variants[1].player) ASSERT_EQ(newVersion[p.first], p.second) << zktest::Utf8(p.first);
    const std::vector<Call> calls = first.CallsSince(at);
    const bool sweep = zktest::Env("ZK_POWERCUT_SWEEP") == "1";
    const std::vector<Cut> cuts = CutPoints(calls, sweep);
    ASSERT_GE(cuts.size(), 8u);
    // Without the player's files, the versions are the same less those.
    auto without = [&](Snap s) {
        for (const auto& p : variants[1].player) s.erase(p.first);
        s.erase(L"saves");
        s.erase(L"screenshots");
        return s;
    };

    struct Case {
        Cut cut;
        const Variant* variant = nullptr;
        const Mount* mount = nullptr;
        std::wstring inst;
        std::string cutRun, downRun, upRun;
        std::string downFound;  // "old" or "new" when whole; else what differs
        std::string upDiff;
        std::string outside;
        bool clientAfterUp = false;
    };
    std::vector<Case> cases;
    for (const Cut& c : cuts)
        for (const Variant& v : variants) {
            Case one;
            one.cut = c;
            one.variant = &v;
            cases.push_back(one);
        }
    std::printf("cutting the power at %zu points x %zu variants, %zu at a time\n", cuts.size(), std::size(variants),
                mounts_.size());

    auto parallel = [](std::vector<Case*>& wave, const std::function<void(Case&)>& f) {
        std::vector<std::thread> threads;
        for (Case* c : wave) threads.emplace_back([&f, c] { f(*c); });
        for (auto& t : threads) t.join();
    };
    for (size_t w = 0; w < cases.size(); w += mounts_.size()) {
        std::vector<Case*> wave;
        for (size_t i = w; i < cases.size() && i < w + mounts_.size(); ++i) {
            cases[i].mount = &mounts_[i - w];
            wave.push_back(&cases[i]);
        }
        for (Case* c : wave) c->inst = LayOld(*c->mount, folder, c->variant->player);
        ++folder;
        // The update, and the power gone at the chosen call.
        Offer();
        parallel(wave, [](Case& c) {
            if (c.inst.empty()) return;
            c.mount->Control(c.cut.command);
            c.cutRun = Run(c.inst, c.mount);
        });
        WaitForClientsToEnd();
        for (Case* c : wave) c->mount->Control("revive");
        // The server down: the start alone must find a whole installation.
        Withdraw();
        parallel(wave, [&](Case& c) {
            if (c.inst.empty()) return;
            ::DeleteFileW((c.inst + L"client_run.txt").c_str());
            c.downRun = Run(c.inst, nullptr);
            const Snap now = Snapshot(c.inst);
            const Snap o = c.variant->player.empty() ? without(oldVersion) : oldVersion;
            const Snap n = c.variant->player.empty() ? without(newVersion) : newVersion;
            c.downFound = now == o ? "old" : now == n ? "new" : "neither:" + Diff(now, o) + " |new:" + Diff(now, n);
            const std::wstring top = c.inst.substr(0, c.inst.size() - 5);
            c.outside = zktest::ReadFileBytes(top + L"outside.txt");
        });
        // The server offering the update: the new version, whole, and its client started.
        Offer();
        parallel(wave, [&](Case& c) {
            if (c.inst.empty()) return;
            ::DeleteFileW((c.inst + L"client_run.txt").c_str());
            c.upRun = Run(c.inst, nullptr);
            c.clientAfterUp = !zktest::WaitForClientRecord(c.inst, 15000).empty();
            c.upDiff = Diff(Snapshot(c.inst), c.variant->player.empty() ? without(newVersion) : newVersion);
        });
        WaitForClientsToEnd();
        for (Case* c : wave)
            if (!c->inst.empty()) RemoveTree(c->inst.substr(0, c->inst.size() - 6));
    }
    int whole = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut.what + ", " + c.variant->name + " (" + zktest::Utf8(c.inst) + ")");
        ASSERT_FALSE(c.inst.empty()) << "the installation could not be laid out";
        EXPECT_EQ(c.cutRun, "cut") << "the update never reached the cut point (" << c.cut.command << ")";
        EXPECT_EQ(c.downRun, "ended");
        EXPECT_TRUE(c.downFound == "old" || c.downFound == "new") << c.downFound;
        EXPECT_EQ(c.outside, "a file beside the installation");
        EXPECT_EQ(c.upRun, "ended");
        EXPECT_TRUE(c.clientAfterUp);
        EXPECT_EQ(c.upDiff, "");
        const bool ok = c.cutRun == "cut" && (c.downFound == "old" || c.downFound == "new") && c.upDiff.empty() &&
                        c.clientAfterUp;
        whole += ok;
        std::printf("  %-70s %-28s next start without the server: %s\n", c.cut.what.c_str(), c.variant->name,
                    c.downFound.size() < 4 ? c.downFound.c_str() : "NOT WHOLE");
    }
    std::printf("[ figures  ] %d of %zu power cuts left the installation whole at both next starts\n", whole,
                cases.size());
}

// What reaches the disk under Wine, as the file system sees it: FlushFileBuffers on a file is an
// fsync, on a folder opened with FILE_FLAG_BACKUP_SEMANTICS (for writing; for reading only it is
// refused) an fsync of the folder; MOVEFILE_WRITE_THROUGH adds nothing to the rename, so the
// installation flushes the folder itself.
TEST_F(PowerCut, WhatWineSendsToTheDisk) {
    const Mount& m = mounts_.back();
    const std::wstring dir = m.root() + L"probe";
    RemoveTree(dir);
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    const std::wstring file = dir + L"\\a.txt";
    ASSERT_TRUE(zktest::WriteFileBytes(file, "a"));
    auto callsOf = [&](const std::function<void()>& act) {
        const size_t at = m.LogSize();
        act();
        std::string out;
        for (const Call& c : m.CallsSince(at)) out += c.op + " " + c.path.substr(c.path.rfind('/') + 1) + ";";
        return out;
    };
    EXPECT_EQ(callsOf([&] {
                  const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                  ASSERT_NE(h, INVALID_HANDLE_VALUE);
                  EXPECT_TRUE(::FlushFileBuffers(h));
                  ::CloseHandle(h);
              }),
              "fsync a.txt;");
    EXPECT_EQ(callsOf([&] {
                  const HANDLE h = ::CreateFileW(dir.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
                  ASSERT_NE(h, INVALID_HANDLE_VALUE);
                  EXPECT_TRUE(::FlushFileBuffers(h));
                  ::CloseHandle(h);
              }),
              "fsyncdir probe;");
    EXPECT_EQ(callsOf([&] {
                  const HANDLE h = ::CreateFileW(dir.c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
                  ASSERT_NE(h, INVALID_HANDLE_VALUE);
                  EXPECT_FALSE(::FlushFileBuffers(h));
                  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
                  ::CloseHandle(h);
              }),
              "");
    EXPECT_EQ(callsOf([&] {
                  EXPECT_TRUE(::MoveFileExW(file.c_str(), (dir + L"\\b.txt").c_str(), MOVEFILE_WRITE_THROUGH));
              }),
              "rename a.txt;");
    RemoveTree(dir);
}
