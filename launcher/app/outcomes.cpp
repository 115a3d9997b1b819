#include "outcomes.h"

#include <windows.h>

#include <memory>
#include <utility>

#include "cleanup_leftovers.h"
#include "client_launch.h"
#include "debug_line.h"
#include "install_transaction.h"
#include "main_window.h"
#include "update_worker.h"
#include "zk_message_box.h"
#include "zkui.h"

void RunErrorOutcome() {
    zkui::RegisterSkinPackage();
    ZkMessageBox::Show(nullptr, ZkMessageBox::TypeOkOnly, L"Error", L"Get Data Failed!");
}

bool RunUpdateOutcome(const UpdateManifest& manifest, const std::wstring& folder, const std::wstring& installed) {
    zkui::RegisterSkinPackage();
    DebugLine(L"bNeedUpdate Start");
    // The worker installs into this folder and checks the archive against what the manifest says.
    ExpectedArchive expected{manifest.Size, manifest.Sha256, std::nullopt, {}, installed};
    if (manifest.Files) expected.Files = SignedFile{manifest.Files->Url, manifest.Files->Size, manifest.Files->Sha256};
    for (const ManifestDelta& d : manifest.Deltas)
        expected.Deltas.push_back({d.From, SignedFile{d.Archive.Url, d.Archive.Size, d.Archive.Sha256}});
    MainWindow window(manifest.UpdateContent, manifest.DownloadUrl,
                      [folder, expected](const std::wstring& url, HWND wnd, std::shared_ptr<UpdateControl> control) {
                          // The client starts at the commit; the old version goes after it (below).
                          if (control) control->LeaveRemoval();
                          return StartUpdateWorker(url, wnd, folder, std::move(control), expected);
                      });
    // No window, no loop: nothing would ever end it.
    if (!CreateUpdateWindow(window)) return false;
    zkui::CPaintManagerUI::MessageLoop();
    const bool succeeded = window.UpdateSucceeded();
    EndUpdate(folder, succeeded);
    return succeeded;
}

void EndUpdate(const std::wstring& folder, bool succeeded) {
    if (succeeded) {
        CleanupLeftovers(folder);
        LaunchClient(folder);
    }
    // The installation ended at its commit: the old version is removed now, while this launcher
    // still holds the installation (also after a quit the worker finished anyway). A run ended
    // before this leaves it to the next start.
    FinishInstallation(folder);
}
