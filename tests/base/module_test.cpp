// The module's folder, also where its path is longer than MAX_PATH; and the diagnostics line.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "debug_listener.h"
#include "test_env.h"
#include "zkbase/diagnostics.h"
#include "zkbase/module.h"
#include "zkbase/scope_exit.h"
#include "zkbase/text.h"

namespace {

std::wstring WithoutLongPrefix(std::wstring path) {
    return path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
}

TEST(Module, FolderIsThePathUpToItsLastBackslash) {
    const std::wstring path = zk::ModulePath();
    const std::wstring folder = zk::ModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'\\');
    EXPECT_EQ(path.compare(0, folder.size(), folder), 0);
    // No backslash after the folder part: the cut was made at the last one, not at an earlier one.
    EXPECT_EQ(path.find(L'\\', folder.size()), std::wstring::npos);
    // Any address inside the test program will do; this function's belongs to the executable,
    // which GetModuleHandleW(nullptr) names.
    EXPECT_EQ(zk::ModuleOfAddress(reinterpret_cast<const void*>(&WithoutLongPrefix)), ::GetModuleHandleW(nullptr));
    EXPECT_EQ(zk::ModuleFolder(::GetModuleHandleW(L"kernel32.dll")).empty(), false);
}

TEST(Module, APathLongerThanMaxPathIsNotCut) {
    // A copy of a DLL below a folder whose path is well past MAX_PATH, loaded from there.
    std::wstring deep = L"\\\\?\\" + zktest::WinePath(zktest::Env("ZK_TEST_WORK"));
    for (int level = 0; deep.size() < MAX_PATH + 60; ++level) {
        deep += level == 0 ? L"\\long" : L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + level));
        ::CreateDirectoryW(deep.c_str(), nullptr);
    }
    const std::wstring copy = deep + L"\\base_module_dll.dll";
    const std::wstring source = zk::ModuleFolder() + L"base_module_dll.dll";
    // FALSE lets the copy overwrite one left by an earlier run.
    ASSERT_TRUE(::CopyFileW(source.c_str(), copy.c_str(), FALSE)) << ::GetLastError();
    HMODULE dll = ::LoadLibraryExW(copy.c_str(), nullptr, 0);
    ASSERT_TRUE(dll) << ::GetLastError();
    zk::ScopeExit unload([dll] { ::FreeLibrary(dll); });

    const std::wstring folder = zk::ModuleFolder(dll);
    EXPECT_GT(folder.size(), static_cast<std::size_t>(MAX_PATH));
    EXPECT_EQ(WithoutLongPrefix(folder), WithoutLongPrefix(deep + L"\\"));
    EXPECT_EQ(WithoutLongPrefix(zk::ModulePath(dll)), WithoutLongPrefix(copy));
}

TEST(Diagnostics, LinesReachTheDebuggerChannelWithThePrefix) {
    // The listener has to exist before the line is written, since debugger output is not kept for
    // later readers. Filtering by process id keeps other programs' lines out.
    zktest::DebugListener listener;
    ASSERT_TRUE(listener.ok());
    zk::DebugLine(L"FileBegin:C:\\Game\\Bin\\app.dll");
    ASSERT_TRUE(listener.WaitForLines(::GetCurrentProcessId(), 1, 5000));
    const auto lines = listener.Lines(::GetCurrentProcessId());
    EXPECT_EQ(lines.front(), "[Zorvik] FileBegin:C:\\Game\\Bin\\app.dll");
}

}  // namespace
