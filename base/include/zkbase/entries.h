#pragma once
// Entries of a folder acted on as themselves. A symbolic link or junction is deleted or renamed
// as the link, never what it points to; a file of the launcher's own is created new, never
// opened through whatever stands at its name. Windows acts on a link itself when it is opened
// with FILE_FLAG_OPEN_REPARSE_POINT; Wine 8 resolves every Unix symbolic link whatever the flags
// (a delete removes the target, a rename moves the target into the folder, a file link does not
// even carry the reparse attribute). So every delete and rename goes through a handle that is
// first shown to be the entry named: its final path is its folder's final path and its own
// long name. Where it is not, the call refuses (ERROR_NOT_SUPPORTED) and touches nothing.
#include <windows.h>

#include <string>

#include "zkbase/handles.h"

namespace zk {

enum class EntryKind {
    kNone,    // nothing the system shows at the path
    kFile,
    kFolder,
    kLink,    // a symbolic link or junction (or any other name surrogate)
};

// What stands at a full path, looked at without following a link.
EntryKind EntryAt(const std::wstring& path);

// True when the entry at path can be deleted and renamed as itself here: a plain file or
// folder, or a link on a system that acts on links themselves. False when nothing is there.
bool ActsOnItself(const std::wstring& path);

// Removes the file, the empty folder or the link (as the link) at path; with readOnlyToo a
// read-only one is made writable first. True when nothing is there any more (also when nothing
// was). False, with the system's error, when it stays: a folder that is not empty, a file in
// use or read-only, a link the system would follow (ERROR_NOT_SUPPORTED).
bool RemoveEntry(const std::wstring& path, bool readOnlyToo = false);

// Renames the entry at from (a link as the link) to to, replacing what is there only with
// MOVEFILE_REPLACE_EXISTING; with MOVEFILE_WRITE_THROUGH the destination's folder is flushed
// afterwards. False with the system's error otherwise (ERROR_NOT_SUPPORTED for a link the system
// would follow).
bool RenameEntry(const std::wstring& from, const std::wstring& to, DWORD flags = 0);

// Creates the file at path new (CREATE_NEW), after removing a link or a file that stands there
// (a name the launcher keeps for itself holds nothing else of value); a folder there, or a link
// that cannot be removed as itself, fails it. Empty with the system's error on failure.
KernelHandle CreateOwnFile(const std::wstring& path, DWORD access, DWORD share, DWORD flags = FILE_ATTRIBUTE_NORMAL);

}  // namespace zk
