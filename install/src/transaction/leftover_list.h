#pragma once
// The leftover list "temp": the "_" copies of an old version that could not be removed (a file
// held open, the old client still running), as relative names separated by "|". It is read
// again at every start and what it names is removed then.
#include <string>

// Removes what the folder's leftover list names, then keeps in the list only what is still
// there (the list goes when nothing is). Only relative names inside the folder through no link,
// below or at a component that starts with "_" (the launcher's own copies), are removed; a
// "temp" that is not such a list (a player's file of that name) is left as it is. Best effort:
// nothing it meets is reported, and what is left stays listed.
void RemoveListedLeftovers(const std::wstring& folder) noexcept;

// Writes the list (names separated by "|") as LeftoverListBytes gives it.
void WriteLeftoverFile(const std::wstring& path, const std::wstring& names);

// The list's bytes: each character up to U+00FF as the byte of the same value; a name holding
// any character beyond that is left out whole (cut short, it could name another entry).
std::string LeftoverListBytes(const std::wstring& names);
