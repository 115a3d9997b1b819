#pragma once
// Version texts of the form major.minor.third.fourth. No Windows API here.
#include <cstdint>
#include <string>

// Reads up to four numbers the way "%d.%d.%d.%d" does (white space skipped and a sign accepted
// before each number, each full stop right behind its number, the rest ignored). Numbers that
// cannot be read are 0; values beyond 32 bits are clamped. Returns how many were read.
int ParseVersion(const std::wstring& text, int32_t (&parts)[4]);

// True when an update is to be installed: either text is empty, or installed < latest.
bool NeedsUpdate(const std::wstring& installed, const std::wstring& latest);
