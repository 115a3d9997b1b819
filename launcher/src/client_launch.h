#pragma once
#include <string>

// Starts folder + "Zorvik.exe" (folder ends with a backslash) with an empty command line and
// the launcher's environment and current directory, and returns at once. True when the client
// process was created (false: missing, not a program, a path too long).
bool LaunchClient(const std::wstring& folder);
