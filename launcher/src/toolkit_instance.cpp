#include "toolkit_instance.h"

namespace {
HINSTANCE g_instance = nullptr;  // main thread only
}

void SetToolkitInstance(HINSTANCE instance) { g_instance = instance; }

HINSTANCE ToolkitInstance() { return g_instance; }
