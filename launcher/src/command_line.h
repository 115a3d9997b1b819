#pragma once
// The one switch the launcher reads from its command line; everything else there is ignored.
#include <string>

// True when an argument of the command line (as Windows splits it) is /repair or -repair, in
// any case: every listed file is checked and what differs is installed again.
bool WantsRepair(const wchar_t* commandLine);
