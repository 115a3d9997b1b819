/*
 * Reads the sequence, expiry, target and retired key from a folder's present manifest and decides
 * whether a new sequence may follow. The two functions share no state: the caller passes the
 * sequence from the first to the second.
 */
#include "published_state.h"

#include <sys/stat.h>

#include "texts.h"
#include "update_manifest.h"

namespace publish {

const char kLockoutOption[] = "--accept-lockout-risk";

bool ReadPublishedState(const std::string& dir, PublishedState& state, std::string& error) {
    state = PublishedState();
    const std::string path = dir + "/update.json";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return true;
    state.present = true;
    std::string bytes;
    UpdateManifest m;
    if (!ReadFileBytes(path, bytes)) {
        error = path + ": cannot be read";
        return false;
    }
    // A manifest with a non-zero Code is let through though no update is read from it; its fields
    // are copied as the reader left them, possibly empty.
    if (!InterpretUpdateManifest(bytes, m) && m.Code == 0) {
        error = path + ": the launcher reads no manifest from it, so its sequence is unknown";
        return false;
    }
    state.sequence = m.Sequence;
    state.expires = m.Expires;
    state.target = m.Target;
    state.retired = m.RetireKey;
    return true;
}

bool CheckNewSequence(uint64_t sequence, const std::optional<uint64_t>& published, int64_t now, Lowering lowering,
                      bool accept_risk, std::string& error) {
    // With 100 published and 90 wanted, Refused always fails, WithRisk fails unless the risk is
    // accepted, and Allowed passes. An equal sequence is not below and passes.
    if (published && sequence < *published && lowering != Lowering::Allowed &&
        (lowering == Lowering::Refused || !accept_risk)) {
        error = "Sequence " + std::to_string(sequence) + " is below the published " + std::to_string(*published) +
                ": every launcher that accepted the published manifest would refuse this one";
        if (lowering == Lowering::WithRisk) error += std::string(" (") + kLockoutOption + " to publish it anyway)";
        return false;
    }
    const uint64_t clock = now > 0 ? static_cast<uint64_t>(now) : 0;
    // The test against UINT64_MAX keeps the + 1 from wrapping to 0.
    const bool follows = published && *published < UINT64_MAX && sequence == *published + 1;
    // At now = 1000 the limit is 87400: that value passes, and 87401 passes only with the risk
    // accepted or when 87400 is published.
    if (!accept_risk && !follows && sequence > clock + kMaxSequenceLead) {
        error = "Sequence " + std::to_string(sequence) +
                " is more than a day ahead of now (Unix time " + std::to_string(clock) +
                "): launchers that accept it refuse every later publication with a lower one, until the "
                "backup key retires the current key (" + kLockoutOption + " to publish it anyway)";
        return false;
    }
    return true;
}

}  // namespace publish
