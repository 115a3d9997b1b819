#pragma once
// The launcher's memory of the signed manifests it accepted: the highest sequence and the
// retired keys. Kept twice: in the installation folder, and in the machine's part of the
// registry (written while elevated, which a player's ordinary rights cannot change and a wiped
// or replaced game folder does not reach), one value per installation folder. Reading joins
// the two (the higher sequence, every retired key), so deleting either copy forgets nothing.
#include <string>

#include "manifest_trust.h"

// Both names are among the installation's bookkeeping names: no archive item can take them.
extern const wchar_t kTrustRecordName[];
extern const wchar_t kTrustStagingName[];

// The machine copy: HKEY_LOCAL_MACHINE\<kMachineTrustKey>, value MachineTrustValueName(folder)
// (the folder's full path as Windows compares names), holding the same text as the file.
extern const wchar_t kMachineTrustKey[];
std::wstring MachineTrustValueName(const std::wstring& folder);

// Both copies joined into state; none: an empty state, true. A copy that cannot be read or is
// not one this launcher wrote: false (the caller then believes no manifest). complete, when
// given, says whether both copies exist and hold exactly state (else a write would mend them).
bool ReadTrustState(const std::wstring& folder, TrustState& state, bool* complete = nullptr);

// Writes state to both copies, the file durably (staging name, flushed, renamed with
// write-through), the registry value flushed. False when either could not be written.
bool WriteTrustState(const std::wstring& folder, const TrustState& state);
