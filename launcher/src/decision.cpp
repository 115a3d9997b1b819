/*
 * The order matters: Code and need_update count only after a request result of 0.
 */
#include "decision.h"

Outcome Decide(int32_t request_result, const UpdateManifest& manifest, bool need_update) {
    if (request_result != 0) return Outcome::Error;
    if (manifest.Code != 0) return Outcome::StartRefused;
    if (!need_update) return Outcome::StartUpToDate;
    return Outcome::Update;
}
