#pragma once
// The launcher's diagnostic lines: debugger output only, never shown, never written to a file.
#include <string>

// Writes "[Zorvik] " + text with OutputDebugStringW.
void DebugLine(const std::wstring& text);
