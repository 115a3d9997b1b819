#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "zkbase/handles.h"

bool WantsRepair(const wchar_t* commandLine) {
    if (!commandLine || !*commandLine) return false;
    int count = 0;
    // The first argument is taken as the program's name: an empty one stands in for it.
    const std::wstring line = std::wstring(L"\"\" ") + commandLine;
    const zk::LocalMemory<wchar_t**> args(CommandLineToArgvW(line.c_str(), &count));
    if (!args) return false;
    for (int i = 1; i < count; ++i)
        if (CompareStringOrdinal(args.get()[i], -1, L"/repair", -1, TRUE) == CSTR_EQUAL ||
            CompareStringOrdinal(args.get()[i], -1, L"-repair", -1, TRUE) == CSTR_EQUAL)
            return true;
    return false;
}
