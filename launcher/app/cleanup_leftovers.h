#pragma once
#include <string>

// After a successful update: deletes the file "conf" in the installation folder (folder ends
// with a backslash) and the client's leftover folder under the user's temporary folder, with
// everything in it. Links inside are removed, never followed. Reports nothing.
void CleanupLeftovers(std::wstring folder);
