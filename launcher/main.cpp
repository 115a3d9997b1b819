// Entry point: read the installed version, fetch the manifest, decide, carry out the outcome.
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <string>

#include "build_config.h"
#include "command_line.h"
#include "decision.h"
#include "debug_line.h"
#include "fetch_manifest.h"
#include "installation_lock.h"
#include "net_binding.h"
#include "net_library.h"
#include "outcomes.h"
#include "paint_manager.h"
#include "update_manifest.h"
#include "update_recovery.h"
#include "version_compare.h"
#include "version_file.h"
#include "zkbase/module.h"

// The SHA-256 of this build's zk_net.dll (generated at build time).
extern const char kZkNetSha256[];

namespace {

// How long a second launcher waits for the first to finish with the installation (an update
// being taken back after a quit, say) before it tells the player.
const DWORD kOtherLauncherWaitMs = 20000;

// The installation cannot be trusted this time: the error box, no network, no client.
void RunBlocked(HINSTANCE instance, const wchar_t* why) {
    DebugLine(why);
    zkui::CPaintManagerUI::SetInstance(instance);
    if (FAILED(CoInitialize(nullptr))) return;
    RunErrorOutcome();
}

void Run(HINSTANCE instance, bool repair) {
    const std::wstring folder = zk::ModuleFolder();
    // Nothing of zk_net runs elevated unless it is the library this launcher was built with.
    if (!BindNetLibrary(LoadCheckedNetLibrary(folder, kZkNetSha256))) {
        RunBlocked(instance, L"zk_net.dll is not the library this launcher was built with");
        return;
    }
    InstallationLock lock(folder);
    if (!lock.Acquire(kOtherLauncherWaitMs)) {
        RunBlocked(instance, L"another launcher holds the installation");
        return;
    }
    // An update that a crash, a kill or a power cut interrupted is taken back (or finished)
    // before the version file is believed. If that fails, the folder may hold two versions:
    // neither its version file nor its client can be trusted, and the journal stays for the
    // next start.
    if (!RecoverInterruptedUpdate(folder)) {
        RunBlocked(instance, L"an interrupted update could not be taken back");
        return;
    }
    const std::wstring installed = ReadInstalledVersion(folder);

    UpdateManifest manifest;
    const ManifestTrustSettings trust{ZORVIK_MANIFEST_KEY, ZORVIK_MANIFEST_BACKUP_KEY, ZORVIK_MANIFEST_TARGET, folder,
                                      ZORVIK_MIN_SEQUENCE, ZORVIK_RELEASE_BUILD != 0};
    const int32_t request_result = FetchUpdateManifest(ZORVIK_MANIFEST_URL, trust, manifest);
    const bool need_update = NeedsUpdate(installed, manifest.LatestVersion);
    const Outcome outcome = Decide(request_result, manifest, need_update);

    zkui::CPaintManagerUI::SetInstance(instance);
    // A failed COM start ends the run silently. Not uninitialised: the process ends with us.
    if (FAILED(CoInitialize(nullptr))) return;

    // With a publisher key, the client starts only as the signed build has it.
    const ClientVouching vouching = VouchingOf(trust.Key, trust.BackupKey, manifest);
    switch (outcome) {
    case Outcome::Error:
        RunErrorOutcome();
        break;
    case Outcome::StartRefused:
        // The server offers nothing now: the client as it is (when it is the signed build's).
        StartVouchedClient(folder, vouching);
        break;
    case Outcome::StartUpToDate:
        if (repair)
            RunUpdateOutcome(manifest, folder, installed, true, vouching);
        else
            StartClientOrOfferRepair(manifest, folder, installed, vouching);
        break;
    case Outcome::Update:
        RunUpdateOutcome(manifest, folder, installed, repair, vouching);
        break;
    }
}

}  // namespace

// The command line is read for /repair (or -repair) alone; the show state is ignored; the
// result is always 0.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    try {
        Run(instance, WantsRepair(commandLine));
    } catch (...) {
        // Nothing may escape the entry point; a failure here ends the run like any other.
    }
    return 0;
}
