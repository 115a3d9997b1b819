#pragma once
#include <string>

// Folder of the running executable, ending with a backslash; "" when it cannot be known.
std::wstring InstallationFolder();
