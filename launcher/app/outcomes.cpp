#include "outcomes.h"

#include "debug_line.h"

// The error notice and the update window are not part of this build yet: each outcome only
// writes its debug line and the run ends.

void RunErrorOutcome() {}

bool RunUpdateOutcome(const UpdateManifest& manifest, const std::wstring& folder) {
    DebugLine(L"bNeedUpdate Start");
    return false;
}
