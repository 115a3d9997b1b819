#pragma once
// Where a module's file lies. One rule for long paths: the buffer grows past MAX_PATH as far as
// the system's path limit, and a path is never cut (a cut path names another folder).
#include <windows.h>

#include <string>

namespace zk {

// Full path of the module's file (null: the executable); empty when the system cannot tell.
std::wstring ModulePath(HMODULE module = nullptr);
// That path up to and including its last backslash (the executable's folder for null), so
// names are joined by plain concatenation; empty when unknown.
std::wstring ModuleFolder(HMODULE module = nullptr);
// The module whose image holds address (a DLL's own code gives the DLL); null if none does.
HMODULE ModuleOfAddress(const void* address);

}  // namespace zk
