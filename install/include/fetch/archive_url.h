#pragma once
// The archive URL's checks and the file name derived from it. Free of windows.h.
#include <string>

// True when the URL's scheme is https (any case).
bool IsHttpsUrl(const std::wstring& url);

// The last component of the URL's path, without query or fragment; "" when there is none or
// when it cannot be a Windows file name ("." or "..", a reserved device name such as con.7z,
// a name ending in a dot or a space, or a character such as '?', ':', '*').
std::wstring ArchiveNameFromUrl(const std::wstring& url);
