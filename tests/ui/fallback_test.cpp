// A program without the skin package: layouts and images come from the resource folder,
// and a layout that cannot be loaded ends the process with exit code 1 after telling so.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "test_env.h"
#include "ui_test_support.h"
#include "win_handles.h"

using namespace zkui;
using uitest::SkinWindow;

namespace {

std::wstring SkinSource() { return zktest::WinePath(zktest::Env("ZK_TEST_SOURCE") + "/../../skin") + L"\\"; }

bool CopyTree(const std::wstring& to) {
    ::CreateDirectoryW(to.c_str(), nullptr);
    ::CreateDirectoryW((to + L"img").c_str(), nullptr);
    const wchar_t* files[] = {L"MainWindow.xml", L"MessageBox.xml", L"img\\pic_bg.png", L"img\\icon_logo1.png",
                              L"img\\icon_close.png", L"img\\icon_vscrollbar.png", L"img\\buttonA.png",
                              L"img\\buttonB.png"};
    for (const wchar_t* f : files)
        if (!::CopyFileW((SkinSource() + f).c_str(), (to + f).c_str(), FALSE)) return false;
    return true;
}

// Collects OutputDebugString lines of other processes (the DBWIN protocol).
class DebugListener {
public:
    DebugListener() {
        ready_.reset(new KernelHandle(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")));
        data_.reset(new KernelHandle(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")));
        map_.reset(new KernelHandle(
            ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER")));
        view_ = map_->Valid() ? static_cast<const char*>(::MapViewOfFile(map_->Get(), FILE_MAP_READ, 0, 0, 4096)) : nullptr;
        if (view_ && ready_->Valid() && data_->Valid()) thread_ = std::thread([this] { Run(); });
    }
    ~DebugListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (view_) ::UnmapViewOfFile(view_);
    }
    bool Ok() const { return view_ != nullptr; }
    std::vector<std::wstring> Lines() {
        std::lock_guard<std::mutex> lock(mu_);
        return lines_;
    }

private:
    void Run() {
        while (!stop_) {
            ::SetEvent(ready_->Get());
            if (::WaitForSingleObject(data_->Get(), 100) != WAIT_OBJECT_0) continue;
            std::string text(view_ + sizeof(DWORD), strnlen(view_ + sizeof(DWORD), 4096 - sizeof(DWORD)));
            int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
            std::wstring w(n > 0 ? n - 1 : 0, L'\0');
            if (n > 1) ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &w[0], n);
            std::lock_guard<std::mutex> lock(mu_);
            lines_.push_back(w);
        }
    }
    std::unique_ptr<KernelHandle> ready_, data_, map_;
    const char* view_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<std::wstring> lines_;
};

struct BoxSeen {
    bool text = false;
    bool icon = false;
};

BOOL CALLBACK InspectChild(HWND child, LPARAM lp) {
    auto* seen = reinterpret_cast<BoxSeen*>(lp);
    wchar_t buf[256] = {};
    ::GetWindowTextW(child, buf, 256);
    if (std::wstring(buf) == L"加载资源文件失败") seen->text = true;
    wchar_t cls[32] = {};
    ::GetClassNameW(child, cls, 32);
    if (_wcsicmp(cls, L"Static") == 0 && (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        seen->icon = true;
    return TRUE;
}

}  // namespace

TEST(Fallback, WithoutThePackageFilesComeFromTheResourceFolder) {
    RegisterSkinPackage();
    EXPECT_FALSE(IsSkinPackageRegistered());
    EXPECT_TRUE(GetResourceZipMarker().empty());
    std::wstring folder = uitest::WorkDir() + L"skin\\";
    ASSERT_TRUE(CopyTree(folder));
    CPaintManagerUI::SetResourcePath(folder);

    SkinWindow box(L"messagebox.xml");
    ASSERT_TRUE(box.CreateLikeLauncher());
    CControlUI* ok = box.m_PaintManager.FindControl(L"OK_Btn");
    ASSERT_TRUE(ok);
    RECT expect = {50, 144, 170, 180};
    EXPECT_TRUE(::EqualRect(&ok->GetPos(), &expect));
    uitest::Pixels px = uitest::Render(box.m_PaintManager);
    EXPECT_EQ(uitest::Hex(px.At(60, 146)), uitest::Hex(0x2BA2F9)) << "image read from img\\ in the folder";
    ::DestroyWindow(box);
}

TEST(Fallback, UnloadableLayoutShowsTheErrorAndExitsWithOne) {
    std::wstring folder = uitest::WorkDir() + L"bad\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(zktest::WriteFileBytes(folder + L"Empty.xml", ""));
    ASSERT_TRUE(zktest::WriteFileBytes(folder + L"Broken.xml", "<Window><Label></Window>"));
    ASSERT_TRUE(zktest::WriteFileBytes(folder + L"Huge.xml", "<Window/>" + std::string(0x400000, ' ')));
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring child = self;
    child = child.substr(0, child.find_last_of(L'\\') + 1) + L"ui_fail_child.exe";

    DebugListener listener;
    ASSERT_TRUE(listener.Ok());
    for (const wchar_t* file : {L"Missing.xml", L"Empty.xml", L"Broken.xml", L"Huge.xml"}) {
        SCOPED_TRACE(std::string(file, file + wcslen(file)));
        std::wstring cmd = L"\"" + child + L"\" " + file + L" \"" + folder + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(::CreateProcessW(child.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        KernelHandle process(pi.hProcess), thread(pi.hThread);

        HWND box = nullptr;
        for (int i = 0; i < 300 && !box; ++i) {
            box = ::FindWindowW(nullptr, L"Duilib");
            if (!box) ::Sleep(50);
        }
        ASSERT_TRUE(box) << "no message box";
        DWORD owner_pid = 0;
        ::GetWindowThreadProcessId(box, &owner_pid);
        EXPECT_EQ(owner_pid, pi.dwProcessId);
        BoxSeen seen;
        ::EnumChildWindows(box, InspectChild, reinterpret_cast<LPARAM>(&seen));
        EXPECT_TRUE(seen.text);
        EXPECT_TRUE(seen.icon);
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        ASSERT_EQ(::WaitForSingleObject(process.Get(), 20000), WAIT_OBJECT_0);
        DWORD code = 0;
        ::GetExitCodeProcess(process.Get(), &code);
        EXPECT_EQ(code, 1u);
        ::Sleep(100);
        std::wstring want = std::wstring(L"资源错误") + file;
        bool logged = false;
        for (const auto& line : listener.Lines()) logged = logged || line.find(want) != std::wstring::npos;
        EXPECT_TRUE(logged) << "debugger line";
    }
}

// Runs last: it registers a (damaged) package in this process.
TEST(Fallback, TruncatedOrDamagedPackagesNeverCrash) {
    std::string zip = zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_SKIN_ZIP")));
    ASSERT_GT(zip.size(), 1000u);
    // Cut short: not a readable zip, so nothing is registered and the folder stays in use.
    static std::string cut;
    cut = zip.substr(0, zip.size() / 2);
    EXPECT_FALSE(SetResourceZip(cut.data(), cut.size()));
    EXPECT_FALSE(IsSkinPackageRegistered());

    // Readable directory, damaged contents: it registers, and every lookup fails cleanly.
    static std::string damaged;
    damaged = zip;
    for (std::size_t i = 40; i < damaged.size() / 2; i += 3) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    ASSERT_TRUE(SetResourceZip(damaged.data(), damaged.size()));
    EXPECT_EQ(GetResourceZipMarker(), L"membuffer");
    CPaintManagerUI pm;
    CDialogBuilder builder;
    EXPECT_EQ(builder.Create(L"MainWindow.xml", nullptr, &pm), nullptr);
    EXPECT_EQ(pm.Images().Get(L"img/pic_bg.png"), nullptr);
}
