#pragma once
// Path and file helpers of the update installation. Wide paths; no state; any thread.
#include <objidl.h>
#include <windows.h>

#include <string>

#include "zkbase/com.h"

// Deletes the folder with everything in it, read-only files too. Appends "name|" to leftovers
// for every file that could not be deleted. Links (junctions, symbolic links) are removed as
// links, never followed; where the system would follow one (Wine), it stays, and a file link is
// listed.
void RemoveFolderTree(const std::wstring& folder, std::wstring& leftovers);

// Deletes a file, clearing its read-only attribute first; a file that still cannot be deleted
// (held open by another program) keeps the attribute. False when nothing was deleted.
bool DeleteFileClearingReadOnly(const std::wstring& path);

// Creates the folder and every missing one above it, top-down; true when it was created.
// A path without any separator gives false.
bool MakeFolderPath(const std::wstring& path);

// True when the path's attributes can be read (file or folder).
bool PathExists(const std::wstring& path);
// folder + relative path with exactly one separator between them; rel alone for an empty folder.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& rel);
// The path up to and including its later separator ('\\' or '/').
std::wstring ParentFolder(const std::wstring& path);
// Creates the folder with its missing parents; true also when it already exists (as a folder:
// a file of that name is no folder).
bool EnsureFolderTree(const std::wstring& path);

// Existing file as a read stream, or empty.
zk::ComPtr<IStream> OpenReadStream(const std::wstring& path);
// File created or cut to zero length as a write stream, or empty.
zk::ComPtr<IStream> CreateWriteStream(const std::wstring& path);
// File created new as a write stream; empty when anything stands at the path (a dangling link
// too, which the system does not even show).
zk::ComPtr<IStream> CreateNewWriteStream(const std::wstring& path);
