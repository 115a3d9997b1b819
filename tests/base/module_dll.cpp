// A DLL with nothing in it: loaded from a folder whose path is longer than MAX_PATH, it gives
// the module-folder test a module with such a path.
extern "C" __declspec(dllexport) int BaseModuleDllMarker() { return 42; }
