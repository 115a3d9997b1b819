/*
 * Carries out the outcomes that show windows, each registering the skin package first. The update
 * path copies the manifest's archive facts into one value, passes it to the worker through the
 * window's callback, and blocks in the message loop. Only a window that reports success leads on
 * to the cleanup and the client launch.
 */
#include "outcomes.h"

#include <windows.h>

#include <memory>
#include <utility>

#include "cleanup_leftovers.h"
#include "client_launch.h"
#include "debug_line.h"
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
    // The callback holds its own copies of folder and expected, so it does not refer to this
    // function's locals.
    MainWindow window(manifest.UpdateContent, manifest.DownloadUrl,
                      [folder, expected](const std::wstring& url, HWND wnd, std::shared_ptr<UpdateControl> control) {
                          return StartUpdateWorker(url, wnd, folder, std::move(control), expected);
                      });
    // No window, no loop: nothing would ever end it.
    if (!CreateUpdateWindow(window)) return false;
    zkui::CPaintManagerUI::MessageLoop();
    if (!window.UpdateSucceeded()) return false;
    // Cleanup returns before the client starts, so the two do not overlap.
    CleanupLeftovers(folder);
    LaunchClient(folder);
    return true;
}
