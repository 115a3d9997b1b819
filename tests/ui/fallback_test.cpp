// A program without the skin package: layouts and images come from the resource folder,
// and a layout that cannot be loaded ends the process with exit code 1 after telling so.
#include <gtest/gtest.h>

#include "debug_listener.h"
#include "test_env.h"
#include "ui_test_support.h"
#include "zkbase/handles.h"
#include "zkbase/module.h"
#include "zkbase/text.h"
#include "zkbase/windows_text.h"

using namespace zkui;
using uitest::SkinWindow;

namespace {

// The trailing backslash lets callers append relative names such as img\pic_bg.png directly.
std::wstring SkinSource() { return zktest::WinePath(zktest::Env("ZK_TEST_SOURCE") + "/../../skin") + L"\\"; }

// Copies the files one by one into `to`, which must end in a backslash and whose parent must
// exist, since CreateDirectoryW makes a single level. Its results are ignored: a folder left by an
// earlier run is fine, and one that could not be made shows up as a failed copy.
bool CopyTree(const std::wstring& to) {
    ::CreateDirectoryW(to.c_str(), nullptr);
    ::CreateDirectoryW((to + L"img").c_str(), nullptr);
    const wchar_t* files[] = {L"MainWindow.xml", L"MessageBox.xml", L"img\\pic_bg.png", L"img\\icon_logo1.png",
                              L"img\\icon_close.png", L"img\\icon_vscrollbar.png", L"img\\buttonA.png",
                              L"img\\buttonB.png"};
    // FALSE lets a copy replace the file of an earlier run. The first failure ends the loop, so a
    // false result can leave the folder partly filled.
    for (const wchar_t* f : files)
        if (!::CopyFileW((SkinSource() + f).c_str(), (to + f).c_str(), FALSE)) return false;
    return true;
}

// Both flags start false and are only ever raised, so the order in which the children are visited
// does not matter.
struct BoxSeen {
    bool text = false;
    bool icon = false;
};

// Called by EnumChildWindows with lp pointing to the caller's BoxSeen, which must outlive the
// enumeration. Returning TRUE keeps it going, because text and icon sit in different child
// windows.
BOOL CALLBACK InspectChild(HWND child, LPARAM lp) {
    auto* seen = reinterpret_cast<BoxSeen*>(lp);
    wchar_t buf[256] = {};
    ::GetWindowTextW(child, buf, 256);
    if (std::wstring(buf) == L"加载资源文件失败") seen->text = true;
    wchar_t cls[32] = {};
    ::GetClassNameW(child, cls, 32);
    // The mask keeps the static control's type bits and drops the other style flags: 0x50000003 &
    // 0x1F is 3, which is SS_ICON.
    if (zk::EqualsAsciiNoCase(std::wstring_view(cls), L"Static") &&
        (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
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

    // The file was copied as MessageBox.xml, so this load also depends on a lookup that ignores
    // case.
    SkinWindow box(L"messagebox.xml");
    ASSERT_TRUE(box.CreateLikeLauncher());
    CControlUI* ok = box.m_PaintManager.FindControl(L"OK_Btn");
    ASSERT_TRUE(ok);
    RECT expect = {50, 144, 170, 180};
    EXPECT_TRUE(::EqualRect(&ok->GetPos(), &expect));
    uitest::Pixels px = uitest::Render(box.m_PaintManager);
    // This point is 10 px right of and 2 px below the button's corner, inside its image.
    EXPECT_EQ(uitest::Hex(px.At(60, 146)), uitest::Hex(0x2BA2F9)) << "image read from img\\ in the folder";
    ::DestroyWindow(box);
}

// A failed load ends the process that tried it, so each file gets its own child process, and the
// test watches that child's message box, exit code and debugger line from outside.
TEST(Fallback, UnloadableLayoutShowsTheErrorAndExitsWithOne) {
    std::wstring folder = uitest::WorkDir() + L"bad\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(zktest::WriteFileBytes(folder + L"Empty.xml", ""));
    ASSERT_TRUE(zktest::WriteFileBytes(folder + L"Broken.xml", "<Window><Label></Window>"));
    // Well-formed markup, unlike Broken.xml, padded with blanks to 9 + 4194304 bytes.
    ASSERT_TRUE(zktest::WriteFileBytes(folder + L"Huge.xml", "<Window/>" + std::string(0x400000, ' ')));
    const std::wstring child = zk::ModuleFolder() + L"ui_fail_child.exe";

    // Listening starts before the first child runs, so its output cannot be missed. One listener
    // serves the four runs, and lines are told apart by process id.
    zktest::DebugListener listener;
    ASSERT_TRUE(listener.ok());
    for (const wchar_t* file : {L"Missing.xml", L"Empty.xml", L"Broken.xml", L"Huge.xml"}) {
        SCOPED_TRACE(std::string(file, file + wcslen(file)));
        std::wstring cmd = L"\"" + child + L"\" " + file + L" \"" + folder + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        // CreateProcessW may write into the command line, so it gets cmd's own writable buffer
        // instead of a constant string.
        ASSERT_TRUE(::CreateProcessW(child.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        zk::KernelHandle process(pi.hProcess), thread(pi.hThread);

        HWND box = nullptr;
        // The box appears some time after the start: up to 300 tries 50 ms apart give it about 15
        // seconds.
        for (int i = 0; i < 300 && !box; ++i) {
            box = ::FindWindowW(nullptr, L"Duilib");
            if (!box) ::Sleep(50);
        }
        ASSERT_TRUE(box) << "no message box";
        DWORD owner_pid = 0;
        ::GetWindowThreadProcessId(box, &owner_pid);
        // FindWindowW searches the whole desktop by title, so this ties the box to the child just
        // started.
        EXPECT_EQ(owner_pid, pi.dwProcessId);
        BoxSeen seen;
        ::EnumChildWindows(box, InspectChild, reinterpret_cast<LPARAM>(&seen));
        EXPECT_TRUE(seen.text);
        EXPECT_TRUE(seen.icon);
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        // The child can end only after the box is dismissed. Without a finished process the exit
        // code below would mean nothing, hence ASSERT.
        ASSERT_EQ(::WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
        DWORD code = 0;
        ::GetExitCodeProcess(process.get(), &code);
        // The helper itself returns 0, 2 or 3, so 1 can only come from the failure path inside the
        // toolkit.
        EXPECT_EQ(code, 1u);
        // The channel carries ANSI text (code page 936 in this test's locale).
        ASSERT_TRUE(listener.WaitForLines(pi.dwProcessId, 1, 5000));
        const std::wstring want = std::wstring(L"[Zorvik] 资源错误") + file;
        bool logged = false;
        for (const auto& line : listener.Lines(pi.dwProcessId))
            logged = logged || zk::WideFromCodePage(CP_ACP, line) == want;
        EXPECT_TRUE(logged) << "debugger line";
    }
}

// Runs last: it registers a (damaged) package in this process.
TEST(Fallback, TruncatedOrDamagedPackagesNeverCrash) {
    std::string zip = zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_SKIN_ZIP")));
    // An unread file would be empty and make both halves of this test pass or fail for the wrong
    // reason.
    ASSERT_GT(zip.size(), 1000u);
    // Cut short: not a readable zip, so nothing is registered and the folder stays in use.
    static std::string cut;
    // A zip keeps its central directory at the end, so the first half has none.
    cut = zip.substr(0, zip.size() / 2);
    EXPECT_FALSE(SetResourceZip(cut.data(), cut.size()));
    EXPECT_FALSE(IsSkinPackageRegistered());

    // Readable directory, damaged contents: it registers, and every lookup fails cleanly.
    static std::string damaged;
    // Static like `cut`, so the pointer handed over below stays valid after the test returns.
    damaged = zip;
    // XOR with a non-zero value changes each byte it touches. Starting at 40 spares the first
    // entry's fixed 30-byte header, and stopping halfway spares the directory at the end.
    for (std::size_t i = 40; i < damaged.size() / 2; i += 3) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    ASSERT_TRUE(SetResourceZip(damaged.data(), damaged.size()));
    EXPECT_EQ(GetResourceZipMarker(), L"membuffer");
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // Called directly, the builder reports failure as nullptr instead of showing the box and
    // ending the process.
    EXPECT_EQ(builder.Create(L"MainWindow.xml", &pm), nullptr);
    EXPECT_EQ(pm.Images().Get(L"img/pic_bg.png"), nullptr);
}
