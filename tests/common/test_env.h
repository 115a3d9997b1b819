#pragma once
// Helpers shared by the Windows test programs.
#include <map>
#include <string>

namespace zktest {
// Value of an environment variable, or "" (the ZK_TEST_* paths are Linux paths).
std::string Env(const char* name);
// A Linux path as Wine's Z: drive path, e.g. /tmp/a -> Z:\tmp\a.
std::wstring WinePath(const std::string& linux_path);
// The same in UTF-8, as zk_net takes paths.
std::string WinePathUtf8(const std::string& linux_path);
// Wide text as UTF-8.
std::string Utf8(const std::wstring& wide);
// Folder of this test program, ending with a backslash.
std::wstring OwnFolder();
// Reads a whole file (Linux path under Z:) into a string; "" when missing.
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& data);
// Every file below a folder (ending with a backslash): relative path -> bytes.
std::map<std::wstring, std::string> FilesBelow(const std::wstring& root);
// Port of the shared nginx fixture (0 when it is not running).
int NginxPort();
}  // namespace zktest
