// CleanupLeftovers: the "conf" file and the client's leftover folder under the temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "cleanup_leftovers.h"
#include "launch_helpers.h"
#include "test_env.h"

namespace {

// Must equal the folder name CleanupLeftovers removes; otherwise the tree built here would stay
// and the first test would fail.
const wchar_t kName[] = L"DEA604F6-ACB2-4777-9BF1-0D118C0B6976";

bool Exists(const std::wstring& p) { return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

// GetTempPathW ends its result with a backslash, so a name can be appended directly.
std::wstring Temp() {
    wchar_t t[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, t);
    return t;
}

// CreateDirectoryW makes one level at a time, hence parents first. Each level holds a file because
// Windows removes only empty folders, so the clean-up has to work from the inside out.
void MakeTree(const std::wstring& root) {
    ::CreateDirectoryW(root.c_str(), nullptr);
    ::CreateDirectoryW((root + L"\\a").c_str(), nullptr);
    ::CreateDirectoryW((root + L"\\a\\b").c_str(), nullptr);
    zktest::WriteFileBytes(root + L"\\a\\b\\deep.bin", "x");
    zktest::WriteFileBytes(root + L"\\a\\mid.bin", "x");
    zktest::WriteFileBytes(root + L"\\top.bin", "x");
}

}  // namespace

TEST(CleanupLeftovers, RemovesConfAndTheNestedLeftoverFolder) {
    const std::wstring inst = zktest::FreshFolder("inst");
    zktest::WriteFileBytes(inst + L"conf", "settings");
    // Shows that only the exact name goes, not everything that begins with it.
    zktest::WriteFileBytes(inst + L"conf.bak", "kept");
    const std::wstring left = Temp() + kName;
    MakeTree(left);
    CleanupLeftovers(inst);
    EXPECT_FALSE(Exists(inst + L"conf"));
    EXPECT_TRUE(Exists(inst + L"conf.bak"));
    EXPECT_FALSE(Exists(left));
    // Nothing there: nothing happens, nothing fails.
    CleanupLeftovers(inst);
    EXPECT_TRUE(Exists(inst + L"conf.bak"));
}

TEST(CleanupLeftovers, AConfFolderStays) {
    // Here "conf" is a folder, and it must survive together with its content.
    const std::wstring inst = zktest::FreshFolder("inst2");
    ASSERT_TRUE(::CreateDirectoryW((inst + L"conf").c_str(), nullptr));
    zktest::WriteFileBytes(inst + L"conf\\inside", "x");
    CleanupLeftovers(inst);
    EXPECT_TRUE(Exists(inst + L"conf\\inside"));
}

TEST(CleanupLeftovers, NoUsableTemporaryFolderSkipsTheFolderCleanup) {
    // With no usable temporary folder the bare name would point into the current folder.
    const std::wstring cwd = zktest::FreshFolder("cwd");
    // The bait: a relative path made of the bare name would hit exactly this tree.
    MakeTree(cwd + kName);
    const std::wstring inst = zktest::FreshFolder("inst3");
    zktest::WriteFileBytes(inst + L"conf", "settings");
    // The current folder and the environment belong to the whole process, so they are saved here
    // and put back before the checks, whatever those find.
    wchar_t oldCwd[MAX_PATH] = {}, oldTmp[32767] = {}, oldTemp[32767] = {};
    ::GetCurrentDirectoryW(MAX_PATH, oldCwd);
    ::GetEnvironmentVariableW(L"TMP", oldTmp, 32767);
    ::GetEnvironmentVariableW(L"TEMP", oldTemp, 32767);
    // 3 + 300 = 303 characters, more than the 260 the probe buffer holds. GetTempPathW looks at
    // TMP before TEMP, so both are set.
    const std::wstring tooLong = L"C:\\" + std::wstring(300, L'x');
    ASSERT_TRUE(::SetCurrentDirectoryW(cwd.c_str()));
    ::SetEnvironmentVariableW(L"TMP", tooLong.c_str());
    ::SetEnvironmentVariableW(L"TEMP", tooLong.c_str());
    wchar_t probe[260];
    // Measured under the same settings the clean-up sees, but judged only after they are restored.
    const DWORD len = ::GetTempPathW(260, probe);
    CleanupLeftovers(inst);
    ::SetEnvironmentVariableW(L"TMP", oldTmp);
    ::SetEnvironmentVariableW(L"TEMP", oldTemp);
    ::SetCurrentDirectoryW(oldCwd);
    // Wine answers 0, Windows the length it would need: either way there is no folder to use.
    EXPECT_TRUE(len == 0 || len >= 260) << "the temporary folder did not become unusable: " << len;
    // The settings file goes even though the folder step is skipped.
    EXPECT_FALSE(Exists(inst + L"conf"));
    EXPECT_TRUE(Exists(cwd + kName + L"\\a\\b\\deep.bin"));
}
