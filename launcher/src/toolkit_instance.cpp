#include "toolkit_instance.h"

#include "paint_manager.h"

namespace {
HINSTANCE g_instance = nullptr;  // main thread only
}

void SetToolkitInstance(HINSTANCE instance) {
    g_instance = instance;
    // Window classes and the skin package resource are looked up through this handle.
    zkui::CPaintManagerUI::SetInstance(instance);
}

HINSTANCE ToolkitInstance() { return g_instance; }
