#pragma once
// The two outcomes of the start-up decision that need windows.
#include <string>

#include "client_check.h"
#include "update_manifest.h"

// The manifest could not be fetched: tell the player; the client is not started.
void RunErrorOutcome();

// An update is needed (or the player asked for a repair): run the update window until the
// update has ended. Returns true when the update succeeded; the leftovers have then been removed,
// the client started (or, when it cannot start, the repair offered), and the old version was
// removed after that start. installed: the installed version's text, which picks an archive of
// changes made over it.
// vouching: what the client is checked against before it starts (client_check.h).
bool RunUpdateOutcome(const UpdateManifest& manifest, const std::wstring& folder, const std::wstring& installed,
                      bool repair = false, const ClientVouching& vouching = ClientVouching());

// Starts the client; when it cannot start (missing, not a program, not the signed build's) and
// the manifest offers the build, asks the player whether to repair the installation, and does so.
void StartClientOrOfferRepair(const UpdateManifest& manifest, const std::wstring& folder,
                              const std::wstring& installed, const ClientVouching& vouching = ClientVouching());

// After the update window: when the update succeeded, the leftovers go and the client starts;
// then the old version that the installation left is removed (FinishInstallation). True when the
// client was started.
bool EndUpdate(const std::wstring& folder, bool succeeded, const ClientVouching& vouching = ClientVouching());
