#pragma once
// The launcher executables import nothing of zk_net.dll from the system's loader: every call of a
// zk_* function goes through a pointer of this file, set by BindNetLibrary from the module that
// LoadCheckedNetLibrary loaded after checking its digest. So no code of the library runs before
// that check, and no other file under its name is ever loaded.
#include <windows.h>

// Fills every function pointer from module; false (and nothing may be called) when one is missing.
bool BindNetLibrary(HMODULE module);
