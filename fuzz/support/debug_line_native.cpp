// The native build has no debugger channel: diagnostic lines go nowhere.
#include "debug_line.h"

void DebugLine(const std::wstring&) {}
