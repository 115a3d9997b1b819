#include "zkbase/diagnostics.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zk {

void DebugLine(std::wstring_view text) {
#ifdef _WIN32
    try {
        std::wstring line = L"[Zorvik] ";
        line.append(text);
        ::OutputDebugStringW(line.c_str());
    } catch (...) {
        // Out of memory: a diagnostic line is not worth failing the caller for.
    }
#else
    (void)text;
#endif
}

}  // namespace zk
