/*
 * Drives the toolkit's real windows and turns what they paint into pixels that tests can compare
 * or save. EnsureSkin has to run before a SkinWindow is created, because the window takes its
 * layout from the registered package. Posted messages reach the window once Pump drains the
 * thread's queue, and SkinWindow records what arrives for the test to check.
 */
#include "ui_test_support.h"

#include <cstdio>

#include "gdiplus_env.h"
#include "test_env.h"

namespace uitest {

void EnsureSkin() {
    // The static initialiser runs once per process, so later calls register nothing.
    static bool done = [] {
        zkui::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
        ::CoInitialize(nullptr);
        zkui::RegisterSkinPackage();
        return true;
    }();
    (void)done;
}

HWND SkinWindow::CreateLikeLauncher(HWND owner, const wchar_t* title) {
    return Create(owner, title, 0x96C80000, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT);
}

void SkinWindow::Notify(zkui::TNotifyUI& msg) {
    if (msg.sType == zkui::kNotifyClick && msg.pSender) clicks.push_back(msg.pSender->GetName());
}

LRESULT SkinWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Recorded before the base class runs, since its handling of WM_CLOSE may destroy the window.
    if (uMsg == WM_CLOSE) closes.push_back(wParam);
    if (uMsg == WM_DESTROY) destroyed = true;
    return zkui::WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

HWND MakeOwner(int x, int y, int w, int h) {
    static const bool registered = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZkTestOwner";
        return ::RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return ::CreateWindowExW(0, L"ZkTestOwner", L"owner", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

void Pump(int ms) {
    DWORD end = ::GetTickCount() + static_cast<DWORD>(ms);
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // PM_REMOVE has taken WM_QUIT off the queue, so it is posted again for an outer loop
            // and the pump ends early.
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            if (!zkui::CPaintManagerUI::TranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        // The signed difference survives a wrap of the tick count: end 5 at tick 0xFFFFFFFB still
        // leaves 10 ms.
        if (static_cast<int>(end - ::GetTickCount()) <= 0) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

Pixels Render(zkui::CPaintManagerUI& pm) {
    Pixels px;
    pm.RenderToPixels(px.data, px.width, px.height);
    return px;
}

bool SavePng(const Pixels& px, const std::wstring& path) {
    if (!zkui::EnsureGdiplus() || px.data.empty()) return false;
    std::vector<std::uint32_t> opaque(px.data);
    for (auto& p : opaque) p |= 0xFF000000;
    // The bitmap uses this buffer in place, so opaque must outlive it; being declared first, it is
    // destroyed later.
    Gdiplus::Bitmap bmp(px.width, px.height, px.width * 4, PixelFormat32bppARGB,
                        reinterpret_cast<BYTE*>(opaque.data()));
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    // size is larger than count structures, because the strings they point to, such as MimeType,
    // lie in the same buffer.
    std::vector<BYTE> buf(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(codecs[i].MimeType, L"image/png") == 0)
            return bmp.Save(path.c_str(), &codecs[i].Clsid, nullptr) == Gdiplus::Ok;
    }
    return false;
}

std::wstring WorkDir() { return zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\"; }

std::string Hex(std::uint32_t rgb) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

}  // namespace uitest
