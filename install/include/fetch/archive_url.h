#pragma once
// The archive URL's checks and the file name derived from it. Free of windows.h.
#include <string>
#include <vector>

// True when the URL's scheme is https (any case).
bool IsHttpsUrl(const std::wstring& url);

// The last component of the URL's path, without query or fragment; "" when there is none or
// when it cannot be a Windows file name ("." or "..", a reserved device name such as con.7z,
// a name ending in a dot or a space, or a character such as '?', ':', '*').
std::wstring ArchiveNameFromUrl(const std::wstring& url);

// The same file on the manifest's mirrors (Data.Mirrors, base URLs ending with "/"): each
// mirror's base followed by what follows the origin's base in url, where the origin's base is
// downloadUrl (the manifest's DownloadUrl) up to and including its last "/". A url that does not
// begin with the origin's base, and a result that is not https, has no copy there.
std::vector<std::wstring> MirrorUrls(const std::wstring& url, const std::wstring& downloadUrl,
                                     const std::vector<std::wstring>& mirrors);
