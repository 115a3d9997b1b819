#pragma once
#include <string>

// Text of versionConfig.dat in the installation folder (which ends with a backslash): at most
// its first 260 bytes, up to the first zero byte, read in the ANSI code page. "" when the file
// cannot be opened (debug line "Get VersionConfig File Failuer") or read.
std::wstring ReadInstalledVersion(const std::wstring& folder);
