#pragma once
#include <string>

// Starts folder + "Zorvik.exe" (folder ends with a backslash) with an empty command line and
// the launcher's environment and current directory, and returns at once. Reports nothing.
void LaunchClient(const std::wstring& folder);
