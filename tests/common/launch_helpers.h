#pragma once
// Helpers for tests that start the stand-in client or the launcher.
#include <windows.h>

#include <map>
#include <string>

namespace zktest {

// A fresh, empty folder below the test's scratch folder, ending with a backslash.
std::wstring FreshFolder(const std::string& name);
// Waits up to timeout_ms for the stand-in client's record in folder and parses its
// "key=value" lines; empty when none appeared.
std::map<std::string, std::string> WaitForClientRecord(const std::wstring& folder,
                                                       DWORD timeout_ms);
// True when the client's recorded command line carries no arguments. An empty command line is
// what the launcher passes; Wine hands the child its quoted program path instead.
bool HasNoArguments(const std::string& cmdline, const std::wstring& exe);
// Where the launcher tests' nginx serves the manifest from (below ZK_LAUNCHER_WWW), its folders
// made; "" when ZK_LAUNCHER_WWW is not set.
std::wstring ServedManifestPath();

// What differs between two snapshots of a folder (relative path -> content): " extra:", " changed:"
// and " missing:" with each name; "" when they are equal.
std::string SnapshotDiff(const std::map<std::wstring, std::string>& got, std::map<std::wstring, std::string> want);

}  // namespace zktest
