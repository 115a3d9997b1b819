#pragma once
// The launcher's memory of the signed manifests it accepted, kept in the installation folder:
// the highest sequence and a retired key. Written to a staging name, flushed, then renamed
// over the record (write-through), so a power cut leaves the old record or the new one.
#include <string>

#include "manifest_trust.h"

// Both names are among the installation's bookkeeping names: no archive item can take them.
extern const wchar_t kTrustRecordName[];
extern const wchar_t kTrustStagingName[];

// No record: an empty state, true. A record that cannot be read or is not one this launcher
// wrote: false (the caller then believes no manifest; deleting the file resets it).
bool ReadTrustState(const std::wstring& folder, TrustState& state);

// Replaces the record; false when it could not be made durable (the old one then stays).
bool WriteTrustState(const std::wstring& folder, const TrustState& state);
