#pragma once
// A published manifest read exactly as the launcher reads it (its own parser and trust rules,
// compiled in from launcher/src), plus what the publisher always writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update_manifest.h"

namespace publish {

// What launchers in the field hold: their keys and target, and what they may have accepted.
struct FieldLaunchers {
    std::string key, backup_key, target;
    std::string retired_key;             // the current key, when players' launchers hold it retired
    std::optional<uint64_t> seen_sequence;  // the highest sequence players may have accepted
};

// Checks manifest bytes and the signature text (null: none published) at now (Unix seconds).
// Each finding is appended to problems; manifest receives what the launcher reads.
void CheckSignedManifest(const std::string& bytes, const std::string* signature, const FieldLaunchers& field,
                         int64_t now, UpdateManifest& manifest, std::vector<std::string>& problems);

}  // namespace publish
