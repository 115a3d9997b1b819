// Text conversions. The Cp1252 and Utf8 groups run in the default locale; the Cp936 group runs
// in a second invocation whose locale makes Wine's ANSI code page 936 (see CMakeLists.txt).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_listener.h"
#include "text_convert.h"

namespace {

// Whole vectors are compared with this, so a failed conversion must write exactly this one debug
// line: silence or a second line fails the test too.
const std::vector<std::string> kBadConversion{"[Zorvik] bad conversion"};

// For an invalid row, wide is empty because a failed decode must return an empty string. The valid
// "empty" row returns the same, so only the debug line tells the two apart.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
    bool valid;
};

// The emoji is U+1F600: less 0x10000 that leaves 0xF600, whose upper bits 0x3D give D83D and lower
// ten bits 0x200 give DE00. Strings holding a zero byte need the explicit length, or they would
// end at "a". "cd" is a separate literal because c and d would otherwise extend the hex escape.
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
    zktest::DebugListener listener;
    ASSERT_TRUE(listener.ok());
    for (const auto& c : kUtf8Cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty, so a row expecting an empty result passes only if the callback really
        // ran.
        std::wstring got = L"unset";
        const auto lines = listener.OwnLinesDuring([&] { got = Utf8ToWide(c.utf8); });
        EXPECT_EQ(got, c.wide);
        EXPECT_EQ(lines, c.valid ? std::vector<std::string>{} : kBadConversion);
    }
}

TEST(Utf8, EncodesValidTableEntriesBack) {
    for (const auto& c : kUtf8Cases) {
        // Malformed rows can't round-trip: their empty wide text would encode to an empty string,
        // not to the bad bytes.
        if (!c.valid) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
}

TEST(Utf8, LoneSurrogatesFailToEncode) {
    zktest::DebugListener listener;
    ASSERT_TRUE(listener.ok());
    // The last case has both halves in the wrong order, low before high, which is no pair either.
    const std::wstring cases[] = {L"\xD83D", L"a\xD83D" L"b", L"\xDE00", L"\xDE00\xD83D"};
    for (const auto& w : cases) {
        std::string got = "unset";
        EXPECT_EQ(listener.OwnLinesDuring([&] { got = WideToUtf8(w); }), kBadConversion);
        EXPECT_EQ(got, "");
    }
}

TEST(Cp1252, DefaultLocaleGivesCodePage1252) { ASSERT_EQ(GetACP(), 1252u); }

TEST(Cp1252, AnsiConversions) {
    EXPECT_EQ(AnsiToUtf8("hello?x=1"), "hello?x=1");
    EXPECT_EQ(AnsiToUtf8(""), "");
    // In code page 1252 byte 0x80 is the euro sign, U+20AC, so one byte becomes three in UTF-8.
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

// U+4E0B takes two bytes here, CF C2. One such character empties the whole result, including the
// ASCII part of the URL, whereas code page 1252 substitutes a question mark.
TEST(Cp936, DoubleByteCharactersDoNotFitWideToAnsi) {
    EXPECT_EQ(WideToAnsi(L"\u4E0B"), "");
    EXPECT_EQ(WideToAnsi(L"http://h/\u4E0B\u8F7D.7z"), "");
    EXPECT_EQ(WideToAnsi(L"https://h/a.7z"), "https://h/a.7z");
}

TEST(Cp936, AnsiTextIsReadAsGbk) {
    const char gbk[] = "\xCF\xC2\xD4\xD8";  // the two characters "download"
    // Bytes pair up: CF C2 gives U+4E0B and D4 D8 gives U+8F7D.
    EXPECT_EQ(AnsiToWide(gbk), L"\u4E0B\u8F7D");
    EXPECT_EQ(AnsiToUtf8(gbk), "\xE4\xB8\x8B\xE8\xBD\xBD");
    EXPECT_EQ(AnsiToUtf8("1.0.0.1"), "1.0.0.1");
}

}  // namespace
