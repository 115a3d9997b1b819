/*
 * Prefixes the text and hands it to the debugger output.
 */
#include "debug_line.h"

#include <windows.h>

void DebugLine(const std::wstring& text) {
    const std::wstring line = L"[Zorvik] " + text;
    OutputDebugStringW(line.c_str());
}
