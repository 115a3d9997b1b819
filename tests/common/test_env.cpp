/*
 * Gives the tests their surroundings: environment values, paths translated from Linux to Wine
 * form, and whole-file reads and writes as raw bytes. Most lookups report absence as an empty
 * value instead of an error, and callers build on that: NginxPort chains Env, WinePath and
 * ReadFileBytes, and a missing port file ends as 0.
 */
#include "test_env.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zkbase/handles.h"
#include "zkbase/module.h"
#include "zkbase/text.h"

namespace zktest {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::wstring WinePath(const std::string& linux_path) {
    std::wstring w = L"Z:" + zk::WideFromUtf8Lossy(linux_path);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    return w;
}

std::string WinePathUtf8(const std::string& linux_path) { return Utf8(WinePath(linux_path)); }

std::string Utf8(const std::wstring& wide) { return zk::Utf8FromWideLossy(wide); }

std::wstring OwnFolder() { return zk::ModuleFolder(); }

std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream f(path.c_str(), std::ios::binary);
    // A file that cannot be opened gives the same result as an empty one.
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool WriteFileBytes(const std::wstring& path, const std::string& data) {
    std::ofstream f(path.c_str(), std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

namespace {
// Walks depth first. rel is empty or ends with a backslash, so root, rel and name join directly:
// rel "data\" and name "a.pak" give the key "data\a.pak". Folders get no entry of their own, so an
// empty one leaves no trace.
void CollectFiles(const std::wstring& root, const std::wstring& rel, std::map<std::wstring, std::string>& out) {
    WIN32_FIND_DATAW fd;
    const zk::FindHandle find(FindFirstFileW((root + rel + L"*").c_str(), &fd));
    if (!find) return;
    do {
        const std::wstring name = fd.cFileName;
        // Following these two entries would make the recursion endless.
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectFiles(root, rel + name + L"\\", out);
        else
            out[rel + name] = ReadFileBytes(root + rel + name);
    } while (FindNextFileW(find.get(), &fd));
}
}  // namespace

std::map<std::wstring, std::string> FilesBelow(const std::wstring& root) {
    std::map<std::wstring, std::string> files;
    CollectFiles(root, L"", files);
    return files;
}

int NginxPort() {
    std::string p = ReadFileBytes(WinePath(Env("ZK_TEST_NGINX") + "/port"));
    return std::atoi(p.c_str());
}

}  // namespace zktest
