#include "outcomes.h"

#include <windows.h>

#include "cleanup_leftovers.h"
#include "client_launch.h"
#include "debug_line.h"
#include "main_window.h"
#include "zk_message_box.h"
#include "zkui.h"

void RunErrorOutcome() {
    zkui::RegisterSkinPackage();
    ZkMessageBox::Show(nullptr, ZkMessageBox::TypeOkOnly, L"Error", L"Get Data Failed!");
}

bool RunUpdateOutcome(const UpdateManifest& manifest, const std::wstring& folder) {
    zkui::RegisterSkinPackage();
    DebugLine(L"bNeedUpdate Start");
    MainWindow window(manifest.UpdateContent, manifest.DownloadUrl, ExpectedArchive{manifest.Size, manifest.Sha256});
    HWND wnd = window.Create(nullptr, L"Quellar Upgrade Version", 0x96C80000, 0x00000100, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    // No window, no loop: nothing would ever end it.
    if (!wnd) return false;
    ::SetWindowLongW(wnd, GWL_STYLE, ::GetWindowLongW(wnd, GWL_STYLE) & ~WS_THICKFRAME);
    window.CenterWindow();
    window.ShowWindow(true, true);
    zkui::CPaintManagerUI::MessageLoop();
    if (!window.bUpdateSuccess) return false;
    CleanupLeftovers(folder);
    LaunchClient(folder);
    return true;
}
