#pragma once
// Run at every start, before the installed version is read and without the network: an
// installation that an earlier run left unfinished (a crash, a kill, a power cut) is taken back
// to the old version exactly, or, when the new version was already complete, finished; then its
// journal is deleted.
#include <string>

// folder: the installation folder, ending with a backslash. False when a journal remains:
// another launcher is installing, or the installation could not be restored yet (the next
// start tries again).
bool RecoverInterruptedUpdate(const std::wstring& folder);
