#pragma once
// The program's one diagnostics path: lines for a developer's debugger. Never shown to the
// player, never written to a file, never to standard output (a GUI process has none).
#include <string_view>

namespace zk {

// Writes "[Zorvik] " + text as one line with OutputDebugStringW (text needs no line feed).
// In the native builds (fuzzers, sanitizers) the line goes nowhere.
void DebugLine(std::wstring_view text);

}  // namespace zk
