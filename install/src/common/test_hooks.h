#pragma once
// Fault points of the installation for the crash and failure tests. They exist only where
// ZK_INSTALL_TEST_HOOKS is defined (CMake option ZORVIK_TEST_HOOKS: the test and demo presets);
// a release build has none.
//
// ZK_TEST_INSTALL_HOOK = action:step:n
//   kill:step:n     ends the process (TerminateProcess) right after the n-th step of that kind
//   throw:step:n    throws std::bad_alloc there (as running out of memory would)
//   torn:journal:n  writes only half of the n-th journal batch, then ends the process
//   sleep:step:ms   sleeps ms milliseconds after every step of that kind
//   abandon:step:n  stops there as a kill would, within the process: the step's caller unwinds,
//                   and nothing more is done on disk (no rollback) until ResetInstallSteps
// Several hooks are separated by ','.
// ZK_TEST_INSTALL_TRACE = file: every step is appended to it as a line "step n".
// Steps: journal (a batch written and flushed), move (an item moved aside), extract (an item
// written, or a file put together from chunks), chunk (a fetched chunk checked and kept; an
// update from chunks counts from 1), version (the version file put in place), finish (the
// removal left to FinishInstallation begins), remove (a superseded item removed), undo (one
// delete or rename of a rollback). A recovery counts from 1 again.
#include <stddef.h>

// Ends the process at once, as a kill would (exit code 9).
[[noreturn]] void EndProcessNow();

#ifdef ZK_INSTALL_TEST_HOOKS
// Starts counting anew (one installation or one recovery).
void ResetInstallSteps();
void InstallStep(const char* step);
// True after an abandon hook: the installation or recovery must leave the disk as it is.
bool InstallAbandoned();
// Before a journal batch of `size` bytes is written: true when it is to be cut short after
// *keep bytes, after which the caller calls EndProcessNow.
bool CutJournalWrite(size_t size, size_t* keep);
#else
inline void ResetInstallSteps() {}
inline void InstallStep(const char*) {}
inline bool InstallAbandoned() { return false; }
inline bool CutJournalWrite(size_t, size_t*) { return false; }
#endif
