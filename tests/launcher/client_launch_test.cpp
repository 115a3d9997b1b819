// LaunchClient starting the stand-in client.
#include <windows.h>

#include <gtest/gtest.h>

#include "client_launch.h"
#include "command_line.h"
#include "debug_listener.h"
#include "launch_helpers.h"
#include "test_env.h"

namespace {

class ClientLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener_.ok());
        GetCurrentDirectoryW(MAX_PATH, saved_cwd_);
    }
    void TearDown() override { SetCurrentDirectoryW(saved_cwd_); }
    size_t ExecLines() {
        size_t n = 0;
        for (const auto& l : listener_.OwnLinesSoFar()) n += l == "[Zorvik] Exec Zorvik.exe";
        return n;
    }

    zktest::DebugListener listener_;
    wchar_t saved_cwd_[MAX_PATH] = {};
};

TEST_F(ClientLaunch, StartsShownWithEmptyCommandLineInTheCallersFolder) {
    const std::wstring inst = zktest::FreshFolder("inst");
    const std::wstring cwd = zktest::FreshFolder("elsewhere");
    ASSERT_TRUE(CopyFileW((zktest::OwnFolder() + L"ZorvikDemoClient.exe").c_str(),
                          (inst + L"Zorvik.exe").c_str(), FALSE));
    // As from a shortcut whose working folder is not the installation folder.
    ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));

    EXPECT_TRUE(LaunchClient(inst));

    const auto record = zktest::WaitForClientRecord(inst, 30000);
    ASSERT_FALSE(record.empty()) << "the client did not start";
    EXPECT_TRUE(zktest::HasNoArguments(record.at("cmdline"), inst + L"Zorvik.exe"))
        << record.at("cmdline");
    std::string want_cwd = zktest::Utf8(cwd);
    want_cwd.pop_back();  // the system reports the folder without its trailing backslash
    EXPECT_EQ(record.at("cwd"), want_cwd);
    EXPECT_EQ(record.at("flags"), std::to_string(STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES));
    EXPECT_EQ(record.at("show"), std::to_string(SW_SHOWNORMAL));
    EXPECT_EQ(ExecLines(), 1u);
}

TEST_F(ClientLaunch, MissingClientIsHarmless) {
    const std::wstring inst = zktest::FreshFolder("empty_inst");
    // A bare Zorvik.exe in the current folder must not be picked up instead.
    const std::wstring cwd = zktest::FreshFolder("decoy");
    ASSERT_TRUE(CopyFileW((zktest::OwnFolder() + L"ZorvikDemoClient.exe").c_str(),
                          (cwd + L"Zorvik.exe").c_str(), FALSE));
    ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));

    EXPECT_FALSE(LaunchClient(inst));
    EXPECT_FALSE(LaunchClient(L""));  // no folder known: nothing is started
    // A Zorvik.exe that is no program cannot start either.
    ASSERT_TRUE(zktest::WriteFileBytes(inst + L"Zorvik.exe", "not a program"));
    EXPECT_FALSE(LaunchClient(inst));

    EXPECT_EQ(ExecLines(), 3u);  // the line comes first, whatever happens next
    Sleep(1000);
    EXPECT_TRUE(zktest::WaitForClientRecord(inst, 0).empty());
    EXPECT_TRUE(zktest::WaitForClientRecord(cwd, 0).empty());
}

// Only /repair (or -repair, in any case, as an argument of its own) asks for a repair; every
// other argument is ignored.
TEST(CommandLine, RepairSwitch) {
    const struct {
        const wchar_t* line;
        bool repair;
    } cases[] = {
        {L"", false},
        {L"/repair", true},
        {L"-REPAIR", true},
        {L"--update /force -Repair", true},
        {L"\"/repair\"", true},
        {L"/repairs", false},
        {L"repair", false},
        {L"\"/repair now\"", false},
        {L"C:\\games\\zorvik\\/repair", false},
        {L"/url https://x/-repair", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WantsRepair(c.line), c.repair) << std::wstring(c.line).size();
    EXPECT_FALSE(WantsRepair(nullptr));
}

}  // namespace
