#pragma once
// Names as the disk sees them. The file system also resolves a path through 8.3 short-name
// aliases and reparse points, so a path that is right as text can still reach another entry:
// "_ZORVI~1.PAK" is the moved-aside "_Zorvik.pak", and "link\x" may lie outside the folder.
#include <string>
#include <vector>

// True when the entry at path exists under exactly the long name the path's last component
// gives (compared without case), not through an alias of another entry.
bool LongNameIs(const std::wstring& path);

// True when one of relative's parent folders below folder (which ends with a separator) is a
// reparse point: a junction or symbolic link that may lead anywhere.
bool CrossesReparsePoint(const std::wstring& folder, const std::wstring& relative);

// Renames and deletes of the installation that check the long name first, so that they act
// only on the entry meant, and act on a link as the link (or refuse, where the system would
// follow it: Wine). A missing entry is not an error for DeleteEntryFile.
bool DeleteEntryFile(const std::wstring& path);   // a file or link (read-only too); a folder is left, true
bool RenameEntry(const std::wstring& from, const std::wstring& to, unsigned long flags = 0);

// Puts the folder's entries (names made, renamed or removed in it) on disk.
bool FlushFolder(const std::wstring& path);

// A name made, renamed or removed survives a power cut only once the folder holding it is
// flushed, whatever the volume (a flushed file does not bring its name along everywhere, and
// MOVEFILE_WRITE_THROUGH does nothing under Wine). Flushes every folder below `folder` (which
// ends with a separator) that holds one of `relatives`, each once and deepest first; a folder
// that is gone is skipped, one that cannot be flushed gets a debug line.
void FlushFoldersHolding(const std::wstring& folder, const std::vector<std::wstring>& relatives);
