// Text conversions. The Cp1252 and Utf8 groups run in the default locale; the Cp936 group runs
// in a second invocation whose locale makes Wine's ANSI code page 936 (see CMakeLists.txt).
#include <windows.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_env.h"
#include "text_convert.h"

namespace {

// Captures what a call writes to stderr.
template <typename F>
std::string CaptureStderr(F&& f) {
    const std::wstring path = zktest::WinePath(zktest::Env("ZK_TEST_WORK") + "/stderr.txt");
    fflush(stderr);
    const int saved = _dup(2);
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file || saved < 0) return "<no capture>";
    _dup2(_fileno(file), 2);
    f();
    fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
    fclose(file);
    return zktest::ReadFileBytes(path);
}

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
    bool valid;
};

const Utf8Case kUtf8Cases[] = {
    {"empty", "", L"", true},
    {"ascii", "1.0.3.12 https://a/b?c=d|e", L"1.0.3.12 https://a/b?c=d|e", true},
    {"chinese", "\xE4\xB8\x8B\xE8\xBD\xBD", L"\u4E0B\u8F7D", true},
    {"two_byte_edges", "\xC2\x80\xDF\xBF", L"\u0080\u07FF", true},
    {"three_byte_edge", "\xEF\xBF\xBF", L"\uFFFF", true},
    {"zero_byte_inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3), true},
    {"emoji_surrogate_pair", "x\xF0\x9F\x98\x80y", L"x\xD83D\xDE00y", true},
    {"highest_code_point", "\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF", true},
    {"lone_0x80", "\x80", L"", false},
    {"lone_0x80_inside", "ab\x80" "cd", L"", false},
    {"truncated_two_byte", "ab\xC3", L"", false},
    {"truncated_three_byte", "\xE4\xB8", L"", false},
    {"truncated_four_byte", "\xF0\x9F\x98", L"", false},
    {"bad_continuation", "\xE4\x41\x8B", L"", false},
    {"overlong_slash", "\xC0\xAF", L"", false},
    {"encoded_surrogate", "\xED\xA0\x80", L"", false},
    {"beyond_10FFFF", "\xF4\x90\x80\x80", L"", false},
    {"byte_ff", "\xFF", L"", false},
};

TEST(Utf8, DecodesTable) {
    for (const auto& c : kUtf8Cases) {
        SCOPED_TRACE(c.name);
        std::wstring got;
        const std::string err = CaptureStderr([&] { got = Utf8ToWide(c.utf8); });
        EXPECT_EQ(got, c.wide);
        if (c.valid)
            EXPECT_EQ(err, "");
        else
            EXPECT_EQ(err.rfind("bad conversion", 0), 0u) << err;
    }
}

TEST(Utf8, EncodesValidTableEntriesBack) {
    for (const auto& c : kUtf8Cases) {
        if (!c.valid) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
}

TEST(Utf8, LoneSurrogatesFailToEncode) {
    const std::wstring cases[] = {L"\xD83D", L"a\xD83D" L"b", L"\xDE00", L"\xDE00\xD83D"};
    for (const auto& w : cases) {
        std::string got = "unset";
        const std::string err = CaptureStderr([&] { got = WideToUtf8(w); });
        EXPECT_EQ(got, "");
        // "bad conversion" and a line end.
        EXPECT_EQ(err.rfind("bad conversion", 0), 0u) << err;
        EXPECT_EQ(err.back(), '\n');
    }
}

TEST(Cp1252, DefaultLocaleGivesCodePage1252) { ASSERT_EQ(GetACP(), 1252u); }

TEST(Cp1252, AnsiConversions) {
    EXPECT_EQ(AnsiToUtf8("hello?x=1"), "hello?x=1");
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(AnsiToWide("1.2.3.4\r\n"), L"1.2.3.4\r\n");
    EXPECT_EQ(AnsiToWide("caf\xE9"), L"caf\u00E9");
    EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");  // up to the first zero
    EXPECT_EQ(AnsiToWide(""), L"");
    EXPECT_EQ(WideToAnsi(L"https://h/a.7z"), "https://h/a.7z");
    EXPECT_EQ(WideToAnsi(L"caf\u00E9"), "caf\xE9");
    EXPECT_EQ(WideToAnsi(L""), "");
    // Not representable: the default character, not a failure.
    EXPECT_EQ(WideToAnsi(L"a\u4E0Bb"), "a?b");
}

TEST(Cp936, LocaleGivesCodePage936) { ASSERT_EQ(GetACP(), 936u); }

TEST(Cp936, DoubleByteCharactersDoNotFitWideToAnsi) {
    EXPECT_EQ(WideToAnsi(L"\u4E0B"), "");
    EXPECT_EQ(WideToAnsi(L"http://h/\u4E0B\u8F7D.7z"), "");
    EXPECT_EQ(WideToAnsi(L"https://h/a.7z"), "https://h/a.7z");
}

TEST(Cp936, AnsiTextIsReadAsGbk) {
    const char gbk[] = "\xCF\xC2\xD4\xD8";  // the two characters "download"
    EXPECT_EQ(AnsiToWide(gbk), L"\u4E0B\u8F7D");
    EXPECT_EQ(AnsiToUtf8(gbk), "\xE4\xB8\x8B\xE8\xBD\xBD");
    EXPECT_EQ(AnsiToUtf8("1.0.0.1"), "1.0.0.1");
}

}  // namespace
