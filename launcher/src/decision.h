#pragma once
// The launcher's single decision. No Windows API here.
#include <cstdint>

#include "update_manifest.h"

enum class Outcome {
    Error,           // manifest request failed: error notice, client not started
    StartRefused,    // manifest Code not 0: client started without update
    StartUpToDate,   // nothing newer: client started
    Update,          // update window, then the client on success
};

Outcome Decide(int32_t request_result, const UpdateManifest& manifest, bool need_update);
