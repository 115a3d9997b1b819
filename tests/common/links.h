#pragma once
// Symbolic links planted by the tests, as a player (or anything else) might plant them. Under
// Wine a link is a Unix symbolic link (Wine's CreateSymbolicLinkW makes nothing), made by the
// system's own ln; elsewhere CreateSymbolicLinkW.
#include <string>

namespace zktest {
// A symbolic link at link (which must not exist) to target (a file or folder, which need not).
bool PlantLink(const std::wstring& link, const std::wstring& target, bool folder = false);
// True when a symbolic link stands at the path (Wine: the Unix entry itself is a link).
bool IsLinkOnDisk(const std::wstring& path);
// Deletes a tree with links in it by the system's own rm under Wine (where every Windows delete
// of a link deletes its target instead); std::filesystem elsewhere.
void RemoveTreeOnDisk(const std::wstring& path);
}  // namespace zktest
