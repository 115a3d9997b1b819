// Version texts: the comparison and the installed-version file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "debug_listener.h"
#include "test_env.h"
#include "version_compare.h"
#include "version_file.h"

namespace {

// Makes version texts printable in failure messages. Characters outside ASCII become a question
// mark.
std::string Narrow(const wchar_t* w) {
    std::string out;
    for (; *w; ++w) out += *w < 0x80 ? static_cast<char>(*w) : '?';
    return out;
}

struct CompareCase {
    const wchar_t* installed;
    const wchar_t* latest;
    bool need;
};

TEST(NeedsUpdate, Table) {
    const CompareCase cases[] = {
        {L"", L"1.0.0.0", true},
        {L"1.0.0.0", L"", true},
        {L"", L"", true},
        {L"1.0.0.9", L"1.0.0.10", true},  // numbers, not text
        {L"2.0.0.0", L"10.0.0.0", true},
        {L"10.0.0.0", L"2.0.0.0", false},
        {L"1.0.0.5", L"1.0.0.5", false},
        {L"2.0.0.0", L"1.99.99.99", false},  // never a downgrade
        {L" 1.0.0.5", L"1.0.0.6", true},
        {L"1.2.3.4\r\n", L"1.2.3.4", false},
        {L"1.2.3.4 beta", L"1.2.3.5\n", true},
        {L"1.0.0.0.9", L"1.0.0.0", false},     // past the fourth number: ignored
        {L"1. 2.\t3.\n4", L"1.2.3.4", false},  // white space before a number is skipped
        {L"+1.-1.0.0", L"1.0.0.0", true},      // signs
        {L"1.0.0.0", L"-1.0.0.0", false},
        // Missing numbers count as 0.
        {L"1.2", L"1.2.0.0", false},
        {L"1.2", L"1.2.0.1", true},
        {L"1 .2.3.4", L"1.0.0.0", false},  // the full stop must follow its number
        {L"1..3.4", L"1.0.0.1", true},
        {L"abc", L"0.0.0.0", false},
        {L"abc", L"0.0.0.1", true},
        {L"1.2.3.4", L"v1.2.3.5", false},
        // Out-of-range numbers are clamped, so they still compare sensibly.
        {L"99999999999.0.0.0", L"2147483647.0.0.0", false},
        {L"2147483646.0.0.0", L"99999999999.0.0.0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NeedsUpdate(c.installed, c.latest), c.need)
            << "installed \"" << Narrow(c.installed) << "\", latest \"" << Narrow(c.latest)
            << "\"";
    }
}

TEST(ParseVersion, ReadsLikeScanf) {
    // The array is reused on purpose: the second call leaves 7 and 8 in the last two places, so
    // the zeros after "3.4" prove that ParseVersion clears what it does not read. Its result is
    // how many numbers it found.
    int32_t p[4];
    EXPECT_EQ(ParseVersion(L"1.0.3.12", p), 4);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[3], 12);
    EXPECT_EQ(ParseVersion(L"-5.+6.7.8", p), 4);
    EXPECT_EQ(p[0], -5);
    EXPECT_EQ(p[1], 6);
    EXPECT_EQ(ParseVersion(L"3.4", p), 2);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(ParseVersion(L"", p), 0);
    EXPECT_EQ(ParseVersion(L"-", p), 0);
    EXPECT_EQ(p[0], 0);
}

// ReadInstalledVersion on real files in a scratch installation folder.
class VersionFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\inst\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
        // Both removals are tried, because one test puts a folder where the file belongs.
        DeleteFileW(File().c_str());
        RemoveDirectoryW(File().c_str());
    }
    std::wstring File() const { return folder_ + L"versionConfig.dat"; }
    void Write(const std::string& bytes) { ASSERT_TRUE(zktest::WriteFileBytes(File(), bytes)); }
    template <typename F>
    std::vector<std::string> DebugLinesOf(F&& f) {
        return listener_.OwnLinesDuring(f);
    }

    std::wstring folder_;
    zktest::DebugListener listener_;
};

TEST_F(VersionFile, ContentIsReadAsIs) {
    ASSERT_TRUE(listener_.ok());
    Write("1.2.3.4\r\n");
    std::wstring v;
    // A successful read writes no debug line. The line end stays in the text, and NeedsUpdate
    // copes with it.
    EXPECT_TRUE(DebugLinesOf([&] { v = ReadInstalledVersion(folder_); }).empty());
    EXPECT_EQ(v, L"1.2.3.4\r\n");
    EXPECT_FALSE(NeedsUpdate(v, L"1.2.3.4"));

    Write("caf\xE9");
    EXPECT_EQ(ReadInstalledVersion(folder_), L"caf\u00E9");  // ANSI code page
    // The length of 8 carries the bytes after the NUL into the file, so the result shows that
    // reading stops there.
    Write(std::string("1.2\0.3.4", 8));
    EXPECT_EQ(ReadInstalledVersion(folder_), L"1.2");
}

TEST_F(VersionFile, OnlyTheFirst260BytesCount) {
    std::string big(300, '7');
    // Eight bytes replace eight, so the file keeps its 300 bytes and 40 of them must be dropped.
    big.replace(0, 8, "2.0.0.1.");
    Write(big);
    const std::wstring v = ReadInstalledVersion(folder_);
    EXPECT_EQ(v.size(), 260u);
    EXPECT_EQ(v.substr(0, 8), L"2.0.0.1.");
    // Exactly 260 bytes with no zero among them: still no more than 260 characters.
    Write(std::string(260, '1'));
    EXPECT_EQ(ReadInstalledVersion(folder_), std::wstring(260, L'1'));
}

TEST_F(VersionFile, EmptyOrLeadingZeroMeansNoVersion) {
    Write("");
    EXPECT_EQ(ReadInstalledVersion(folder_), L"");
    // The literal is split because "\01" would be read as one octal escape, not as a zero followed
    // by the digit 1.
    Write(std::string("\0" "1.2.3.4", 8));
    const std::wstring v = ReadInstalledVersion(folder_);
    EXPECT_EQ(v, L"");
    // No known version leads to an update, so an empty file repairs itself through the normal
    // path.
    EXPECT_TRUE(NeedsUpdate(v, L"1.0.0.0"));
}

TEST_F(VersionFile, MissingFileWritesTheFailureLine) {
    ASSERT_TRUE(listener_.ok());
    // A starting value that is not empty proves that the failed read returned an empty text.
    std::wstring v = L"unset";
    const auto lines = DebugLinesOf([&] { v = ReadInstalledVersion(folder_); });
    EXPECT_EQ(v, L"");
    EXPECT_EQ(lines, std::vector<std::string>{"[Zorvik] Get VersionConfig File Failuer"});

    // A folder of that name cannot be opened as a file either.
    ASSERT_TRUE(CreateDirectoryW(File().c_str(), nullptr));
    // The outcome must be the same as for a missing file: an empty version and exactly one failure
    // line.
    const auto lines2 = DebugLinesOf([&] { v = ReadInstalledVersion(folder_); });
    EXPECT_EQ(v, L"");
    EXPECT_EQ(lines2, std::vector<std::string>{"[Zorvik] Get VersionConfig File Failuer"});
    RemoveDirectoryW(File().c_str());
}

}  // namespace
