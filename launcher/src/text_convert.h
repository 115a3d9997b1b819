#pragma once
// Conversions between the system's ANSI code page, UTF-8 and wide (UTF-16) strings, over the
// base library's. None of them throws. WideToAnsi, WideToUtf8 and Utf8ToWide give "" on
// failure; the two UTF-8 ones also write the diagnostic line "bad conversion" then. Characters
// beyond U+FFFF travel as surrogate pairs on the wide side and as 4-byte sequences in UTF-8.
#include <string>

std::string AnsiToUtf8(const char* ansi);
std::wstring AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::wstring& wide);
std::string WideToUtf8(const std::wstring& wide);
std::wstring Utf8ToWide(const std::string& utf8);
