#pragma once
// Where the toolkit finds its files: the process's instance, the resource folder, and the
// skin package (a zip held in memory, registered once under the marker "membuffer").
#include <windows.h>

#include <cstddef>
#include <string>

namespace zkui {

// The module whose window classes and resources the toolkit uses (the executable by default).
void SetInstance(HINSTANCE instance);
HINSTANCE GetInstance();
// Folder that relative file paths are taken from when no package is registered.
void SetResourcePath(const std::wstring& path);
const std::wstring& GetResourcePath();

// Copies resource ZIPRES/101 of the instance into a buffer that is never freed and
// registers it. Missing, unloadable, empty or unreadable: nothing is registered, silently.
void RegisterSkinPackage();
// Registers a zip held in memory; the buffer must live as long as the process. Does nothing
// (false) when a package is already registered or the buffer is not a readable zip.
bool SetResourceZip(const void* data, std::size_t size);
bool IsSkinPackageRegistered();
// "membuffer" once a package is registered, else empty.
const std::wstring& GetResourceZipMarker();

// Reads a skin file: from the package when one is registered (entry names compared without
// regard to case), else relative to the resource folder. Images that are not found that way
// are tried once more as a plain file path.
enum class SkinFileKind { Layout, Image };
bool LoadSkinFile(const std::wstring& path, SkinFileKind kind, std::string& bytes);

}  // namespace zkui
