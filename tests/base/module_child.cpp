// Started from a copy of itself in a deep folder: writes what zk::ModuleFolder reports (UTF-8)
// into the file named on its command line.
#include <windows.h>

#include <cstdio>
#include <string>

#include "zkbase/module.h"
#include "zkbase/text.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    FILE* out = _wfopen(argv[1], L"wb");
    if (!out) return 3;
    const std::string folder = zk::Utf8FromWide(zk::ModuleFolder()).value_or("<ill-formed>");
    std::fwrite(folder.data(), 1, folder.size(), out);
    std::fclose(out);
    return 0;
}
