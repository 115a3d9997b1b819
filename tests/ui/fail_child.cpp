// Helper program for the failure-path test: builds a window from the layout file named on
// the command line, taken from the folder named after it (no skin package in this program).
#include <windows.h>

#include <string>

#include "zkui.h"

namespace {

class FileWindow : public zkui::WindowImplBase {
public:
    explicit FileWindow(std::wstring file) : file_(std::move(file)) {}

protected:
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return file_; }
    const wchar_t* GetWindowClassName() const override { return L"ZkFailChild"; }

private:
    std::wstring file_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    zkui::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    zkui::RegisterSkinPackage();  // nothing to register here
    zkui::CPaintManagerUI::SetResourcePath(argv[2]);
    FileWindow wnd(argv[1]);
    if (!wnd.Create(nullptr, L"", 0x96C80000, WS_EX_WINDOWEDGE)) return 3;
    return 0;  // the layout loaded
}
