#pragma once
#include <windows.h>

// Hands the process's instance handle to the window toolkit (window classes, resources).
void SetToolkitInstance(HINSTANCE instance);
// The handle handed over last; null before.
HINSTANCE ToolkitInstance();
