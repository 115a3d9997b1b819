#pragma once
// The commit of an installation and the removal of the old version after it; the pieces of both
// that the finishing and the recovering start share.
#include <windows.h>

#include <string>
#include <vector>

#include "installed_build.h"
#include "signed_build.h"
#include "update_control.h"
#include "update_journal.h"
#include "update_result.h"

// The record of the build (installed_build.h), journaled as written by this installation (a
// rollback removes it), created new (the old one was moved aside with the old build), flushed
// before the commit, its names too.
UpdateResult KeepRecord(const std::wstring& folder, Journal& journal, const SignedBuildRecord& record);

// Puts the staged version file in place (when staged and still there), records the commit, then
// writes the index of the build now installed (build, when given) and removes the old version
// unless control leaves that removal to its caller. A failure before the commit is recorded
// (kVersion, kStopped, kJournal) is returned for the caller to take the installation back; once
// it is recorded the result is done.
UpdateResult Commit(const std::wstring& folder, Journal& journal, bool staged, const BuildList* build,
                    UpdateControl* control);

// The version file's rename reaches the disk before the commit is recorded: the folder is
// flushed after it (MOVEFILE_WRITE_THROUGH alone does nothing under Wine). A committed journal
// whose rename was lost all the same finds the staged file still there and puts it in place.
bool PlaceVersionFile(const std::wstring& folder, DWORD flags);

// The old version's removal once the commit is on disk, by the run that installed it: every
// recorded "_" name is a leftover unless it is removed (a folder that stayed never had its "_"
// name, and the list says so), then the archive and the journal go.
void RemoveOldVersion(const std::wstring& folder, Journal& journal);

// The removals of the old version reach the disk before the journal that names them goes, so
// that a power cut never leaves "_" copies that no journal or list names.
void FlushRemovals(const std::wstring& folder, const JournalContent& c);

// An archive item "temp" (or below it) must not be written over by the leftover list.
bool HoldsLeftoverName(const std::vector<std::wstring>& targets);

// The "_" names of the journal's moves, the player's entries (kept) excepted.
std::vector<std::wstring> AsideNames(const JournalContent& c);

// The archive is only ever removed under a name the download gives it (the whole archive, or
// the full package's partial copy with its record): a journal's own archive record chooses
// nothing else.
void DeleteOwnArchive(const std::wstring& folder, const JournalContent& c);
