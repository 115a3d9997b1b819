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

// Every entry below folder: relative path -> bytes, "<dir>" for a folder. The client's record
// and the download (the archive and its resume record) are not part of the installation.
void Walk(const std::wstring& root, const std::wstring& rel, Snap& out) {
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((root + rel + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = rel + name;
        if (path == L"client_run.txt" || path == L"zk_update.archive" || path == L"zk_update.download") continue;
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

// What differs between two snapshots, "" when they are equal.
std::string Diff(const Snap& got, Snap want) {
    std::string out;
    for (const auto& f : got) {
        auto w = want.find(f.first);
        if (w == want.end()) out += " extra:" + zktest::Utf8(f.first);
        else if (w->second != f.second) out += " changed:" + zktest::Utf8(f.first);
        if (w != want.end()) want.erase(w);
    }
    for (const auto& w : want) out += " missing:" + zktest::Utf8(w.first);
    return out;
}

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
        const HANDLE p = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, e.th32ProcessID);
        if (!p) continue;
        if (::WaitForSingleObject(p, 10000) == WAIT_TIMEOUT) ::TerminateProcess(p, 1);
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
    std::string spec;  // the file system's "cut" command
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
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        return what;
    }

    std::string dir_;
    std::vector<Mount> mounts_;
    std::wstring manifest_;
};

}  // namespace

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
