#pragma once
// Whether an archive item path stays inside the destination folder. Free of windows.h.
#include <string>

// False for a path that is empty, absolute, has a drive or UNC prefix, holds a ':' or a
// component that is only dots and spaces ("..", "." and what Windows trims to them), or names a
// reserved device (CON, NUL, COM1, COM and LPT with a superscript digit, ...), or has the
// shape of an 8.3 short-name alias (the file system would resolve it to another entry), or a
// component that Windows cannot hold as a name: one
// ending in a dot or a space (Windows would drop them and write over another file), or holding
// a control character or one of < > " | ? *. Both '\\' and '/' separate components.
bool IsConfinedItemPath(const std::wstring& path);

// True for one file name that Windows cannot hold as it is: a reserved device name (with or
// without an extension), a name ending in a dot or a space, or one holding a control character
// or one of < > : " / \\ | ? *.
bool IsUnusableFileName(const std::wstring& name);

// True for one path component in the shape of a short-name alias: at most eight characters
// holding a '~', then at most one dot and an extension of at most three ("_ZORVI~1.PAK").
bool IsShortNameShape(const std::wstring& component);
