#pragma once
// SHA-256 of a file by the system's own CNG provider (bcrypt), for the files the launcher checks
// before it loads or starts them: zk_net.dll cannot vouch for itself.
#include <windows.h>

#include <string>

// The digest of everything from the handle's current position to the end, as 64 lowercase hex
// digits; false when the file cannot be read or CNG fails.
bool Sha256OfOpenFile(HANDLE file, std::string& hex);
