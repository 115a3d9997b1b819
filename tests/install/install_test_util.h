#pragma once
// Helpers shared by the install tests.
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>

#include "test_env.h"
#include "zk_net.h"
#include "zkbase/handles.h"
#include "zkbase/text.h"

namespace insttest {

namespace fs = std::filesystem;

// Folder of the archives and the source tree made by make-archives.sh.
inline std::wstring Archives() { return zktest::WinePath(zktest::Env("ZK_TEST_ARCHIVES")) + L"\\"; }

// Deletes a tree whatever its attributes.
inline void Wipe(const std::wstring& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    for (auto it = fs::recursive_directory_iterator(path, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, ec);
}

// An empty scratch folder (no trailing backslash).
inline std::wstring FreshFolder(const std::wstring& name) {
    std::wstring p = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\" + name;
    Wipe(p);
    fs::create_directories(p);
    return p;
}

inline void Put(const std::wstring& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    zktest::WriteFileBytes(path, data);
}

// Every entry below a folder: relative path -> content, or "<dir>" for a folder.
inline std::map<std::wstring, std::string> Snapshot(const std::wstring& folder) {
    std::map<std::wstring, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(folder)) {
        std::wstring rel = fs::relative(e.path(), folder).wstring();
        out[rel] = e.is_directory() ? "<dir>" : zktest::ReadFileBytes(e.path().wstring());
    }
    return out;
}

inline FILETIME WriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d);
    return d.ftLastWriteTime;
}

inline bool SameTime(FILETIME a, FILETIME b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Opens a file or a folder without delete sharing: it can be neither renamed nor deleted while
// the handle lives. Empty when it cannot be opened.
inline zk::KernelHandle HoldOpen(const std::wstring& path) {
    return zk::KernelHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Lays out files (relative path -> content; "<dir>" makes a folder) below a folder.
inline void Lay(const std::wstring& folder, const std::map<std::wstring, std::string>& files) {
    for (const auto& f : files) {
        if (f.second == "<dir>")
            fs::create_directories(folder + f.first);
        else
            Put(folder + f.first, f.second);
    }
}

// SHA-256 as lowercase hex through zk_net, as the installation computes it.
inline std::string Sha256Of(const std::string& bytes) {
    zk_sha256_state* s = zk_sha256_begin();
    zk_sha256_update(s, bytes.data(), bytes.size());
    uint8_t d[32];
    return zk_sha256_end(s, d) == ZK_OK ? zk::LowerHex(d, sizeof d) : std::string();
}

inline std::string Sha256OfFile(const std::wstring& path) { return Sha256Of(zktest::ReadFileBytes(path)); }


}  // namespace insttest
