#include "outcomes.h"

#include <windows.h>

#include <memory>
#include <utility>

#include "cleanup_leftovers.h"
#include "client_launch.h"
#include "debug_line.h"
#include "install_transaction.h"
#include "main_window.h"
#include "trust_store.h"
#include "update_worker.h"
#include "zk_message_box.h"
#include "zkui.h"

void RunErrorOutcome() {
    zkui::RegisterSkinPackage();
    ZkMessageBox::Show(nullptr, ZkMessageBox::TypeOkOnly, L"Error", L"Get Data Failed!");
}

namespace {

// The manifest names a build the installation can be repaired from.
bool OffersBuild(const UpdateManifest& manifest) { return manifest.Code == 0 && !manifest.DownloadUrl.empty(); }

// The client cannot start: the player may have the installation repaired, once.
void OfferRepair(const UpdateManifest& manifest, const std::wstring& folder, const std::wstring& installed,
                 const ClientVouching& vouching) {
    if (!OffersBuild(manifest)) return;
    zkui::RegisterSkinPackage();
    if (!ZkMessageBox::Show(nullptr, ZkMessageBox::TypeOkCancel, L"提示",
                            L"游戏无法启动，游戏文件可能缺失或已损坏。是否修复？"))
        return;
    RunUpdateOutcome(manifest, folder, installed, true, vouching);
}

}  // namespace

void StartClientOrOfferRepair(const UpdateManifest& manifest, const std::wstring& folder,
                              const std::wstring& installed, const ClientVouching& vouching) {
    if (StartVouchedClient(folder, vouching) != ClientStart::Started) OfferRepair(manifest, folder, installed, vouching);
}

bool RunUpdateOutcome(const UpdateManifest& manifest, const std::wstring& folder, const std::wstring& installed,
                      bool repair, const ClientVouching& vouching) {
    zkui::RegisterSkinPackage();
    DebugLine(repair ? L"repair Start" : L"bNeedUpdate Start");
    // The worker installs into this folder and checks the archive against what the manifest says.
    ExpectedArchive expected{manifest.Size, manifest.Sha256, std::nullopt, {}, installed, repair,
                             manifest.SignedBody, manifest.Signature, manifest.Mirrors, {}, {}, {}};
    if (manifest.Files) expected.Files = SignedFile{manifest.Files->Url, manifest.Files->Size, manifest.Files->Sha256};
    // The keys the installed build's record is believed by: only its files may go as the old build's.
    TrustState trust;
    if (!vouching.Key.empty() && ReadTrustState(folder, trust)) {
        expected.VouchingKey = vouching.Key;
        expected.VouchingBackupKey = vouching.BackupKey;
        expected.RetiredKeys = trust.RetiredKeys;
    }
    for (const ManifestDelta& d : manifest.Deltas)
        expected.Deltas.push_back({d.From, SignedFile{d.Archive.Url, d.Archive.Size, d.Archive.Sha256}});
    // A repair tells what it does where the release notes would be.
    MainWindow window(repair ? std::wstring(kCheckingFilesText) : manifest.UpdateContent, manifest.DownloadUrl,
                      [folder, expected](const std::wstring& url, HWND wnd, std::shared_ptr<UpdateControl> control) {
                          // The client starts at the commit; the old version goes after it (below).
                          if (control) control->LeaveRemoval();
                          return StartUpdateWorker(url, wnd, folder, std::move(control), expected);
                      });
    // No window, no loop: nothing would ever end it.
    if (!CreateUpdateWindow(window)) return false;
    zkui::CPaintManagerUI::MessageLoop();
    const bool succeeded = window.UpdateSucceeded();
    const bool started = EndUpdate(folder, succeeded, vouching);
    // After a repair there is nothing more to offer.
    if (succeeded && !started && !repair) OfferRepair(manifest, folder, manifest.LatestVersion, vouching);
    return succeeded;
}

bool EndUpdate(const std::wstring& folder, bool succeeded, const ClientVouching& vouching) {
    bool started = false;
    if (succeeded) {
        CleanupLeftovers(folder);
        started = StartVouchedClient(folder, vouching) == ClientStart::Started;
    }
    // The installation ended at its commit: the old version is removed now, while this launcher
    // still holds the installation (also after a quit the worker finished anyway). A run ended
    // before this leaves it to the next start.
    FinishInstallation(folder);
    return started;
}
