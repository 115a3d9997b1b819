#pragma once
// Shared by the toolkit's tests: a window built from any layout file of the package,
// message pumping, pixel access and saving pictures as test artefacts.
#include <cstdint>
#include <string>
#include <vector>

#include "zkui.h"

namespace uitest {

// Registers the embedded skin package once (the test programs link the resource).
void EnsureSkin();

// A toolkit window built from one layout file; records the notifications it gets and the
// wParam of every WM_CLOSE.
class SkinWindow : public zkui::WindowImplBase {
public:
    explicit SkinWindow(std::wstring file, const wchar_t* cls = L"ZkTestSkinWindow") : file_(std::move(file)), cls_(cls) {}
    // Creates the window with the launcher's style (0x96C80000, WS_EX_WINDOWEDGE).
    HWND CreateLikeLauncher(HWND owner = nullptr, const wchar_t* title = L"");

    std::vector<std::wstring> clicks;   // sender names of "click"
    std::vector<WPARAM> closes;         // wParam of each WM_CLOSE seen
    bool destroyed = false;

    using zkui::WindowImplBase::m_PaintManager;

protected:
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return file_; }
    const wchar_t* GetWindowClassName() const override { return cls_; }
    void Notify(zkui::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    std::wstring file_;
    const wchar_t* cls_;
};

// Dispatches this thread's messages (through the toolkit's pre-translation) for ms.
void Pump(int ms);
// A plain visible popup window to own boxes and windows under test.
HWND MakeOwner(int x, int y, int w, int h);
// Pumps until pred() is true or ms have passed; returns pred().
template <class Pred>
bool PumpUntil(Pred pred, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (pred()) return true;
        Pump(10);
    }
    return pred();
}

struct Pixels {
    std::vector<std::uint32_t> data;
    int width = 0;
    int height = 0;
    // 0xRRGGBB of one pixel.
    std::uint32_t At(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};
Pixels Render(zkui::CPaintManagerUI& pm);
// Saves the pixels as a PNG (GDI+ encoder) for a person to look at.
bool SavePng(const Pixels& px, const std::wstring& path);
// Linux path of the test's scratch folder, as a Windows path, with a trailing backslash.
std::wstring WorkDir();

std::string Hex(std::uint32_t rgb);

}  // namespace uitest
