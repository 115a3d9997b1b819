#pragma once
// Whether an archive item path stays inside the destination folder. Free of windows.h.
#include <string>

// False for a path that is empty, absolute, has a drive or UNC prefix, holds a ':' or a
// component that is only dots and spaces ("..", "." and what Windows trims to them), or names a
// reserved device (CON, NUL, COM1, ...). Both '\\' and '/' separate components.
bool IsConfinedItemPath(const std::wstring& path);
