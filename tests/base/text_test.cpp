// The text helpers: strict and lossy UTF-8 / wide conversions, hex and percent decoding, the
// two case-insensitive comparisons, base64, and the code page conversions (real Windows API
// under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "zkbase/archive_item.h"
#include "zkbase/base64.h"
#include "zkbase/text.h"
#include "zkbase/windows_text.h"

namespace {

struct StrictCase {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

// Well-formed on both sides: each converts into the other.
const StrictCase kWellFormed[] = {
    {"empty", "", L""},
    {"ascii", "1.0.3.12 https://a/b?c=d|e", L"1.0.3.12 https://a/b?c=d|e"},
    {"chinese", "\xE4\xB8\x8B\xE8\xBD\xBD", L"\u4E0B\u8F7D"},
    {"two_and_three_byte_edges", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", L"\u0080\u07FF\u0800\uFFFF"},
    {"zero_byte_inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    {"beyond_FFFF_as_surrogate_pair", "x\xF0\x9F\x98\x80y", L"x\xD83D\xDE00y"},
    {"lowest_and_highest_four_byte", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", L"\xD800\xDC00\xDBFF\xDFFF"},
};

TEST(Utf, WellFormedTextConvertsBothWays) {
    for (const StrictCase& c : kWellFormed) {
        SCOPED_TRACE(c.name);
        auto wide = zk::WideFromUtf8(c.utf8);
        ASSERT_TRUE(wide.has_value());
        EXPECT_EQ(*wide, c.wide);
        auto utf8 = zk::Utf8FromWide(c.wide);
        ASSERT_TRUE(utf8.has_value());
        EXPECT_EQ(*utf8, c.utf8);
        // Nothing to replace in well-formed text.
        EXPECT_EQ(zk::SanitizeUtf8(c.utf8), c.utf8);
        EXPECT_EQ(zk::WideFromUtf8Lossy(c.utf8), c.wide);
        EXPECT_EQ(zk::Utf8FromWideLossy(c.wide), c.utf8);
    }
}

struct LossyUtf8Case {
    const char* name;
    std::string bytes;
    std::wstring lossy;  // one U+FFFD per maximal ill-formed part
};

const LossyUtf8Case kIllFormedUtf8[] = {
    {"lone_continuation", "ab\x80" "cd", L"ab\uFFFDcd"},
    {"truncated_at_end", "ab\xE4\xB8", L"ab\uFFFD"},
    {"truncated_by_ascii", "\xF0\x9F\x98x", L"\uFFFDx"},
    {"bad_second_byte", "\xE4\x41\x8B", L"\uFFFD" L"A\uFFFD"},
    {"overlong_two_byte", "\xC0\xAF", L"\uFFFD\uFFFD"},
    {"overlong_three_byte", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
    {"encoded_surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
    {"beyond_10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"byte_ff", "\xFF", L"\uFFFD"},
    // The example of the Unicode Standard (U+FFFD substitution of maximal subparts).
    {"unicode_example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     L"a\uFFFD\uFFFD\uFFFD" L"b\uFFFD" L"c\uFFFD\uFFFD" L"d"},
};

TEST(Utf, IllFormedUtf8FailsStrictlyAndIsReplacedLossily) {
    for (const LossyUtf8Case& c : kIllFormedUtf8) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(zk::WideFromUtf8(c.bytes).has_value());
        EXPECT_EQ(zk::WideFromUtf8Lossy(c.bytes), c.lossy);
        // The sanitized bytes are well-formed and say the same.
        const std::string clean = zk::SanitizeUtf8(c.bytes);
        auto back = zk::WideFromUtf8(clean);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.lossy);
    }
}

TEST(Utf, UnpairedSurrogatesFailStrictlyAndAreReplacedLossily) {
    const struct {
        const char* name;
        std::wstring wide;
        std::string lossy;
    } cases[] = {
        {"lone_high_at_end", L"a\xD83D", "a\xEF\xBF\xBD"},
        {"lone_high_before_ascii", L"\xD83Dz", "\xEF\xBF\xBDz"},
        {"lone_low", L"\xDE00", "\xEF\xBF\xBD"},
        {"reversed_pair", L"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(zk::Utf8FromWide(c.wide).has_value());
        EXPECT_EQ(zk::Utf8FromWideLossy(c.wide), c.lossy);
    }
}

TEST(Percent, DecodesEscapesAndKeepsWhatIsNotOne) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"user%40host", "user@host"},
        {"%e4%B8%8b", "\xE4\xB8\x8B"},
        {"%00", std::string(1, '\0')},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%4g%zz", "%4g%zz"},
        {"%%41", "%A"},
        {"a%41", "aA"},
    };
    for (const auto& c : cases) EXPECT_EQ(zk::PercentDecode(c.in), c.out) << c.in;
    EXPECT_EQ(zk::HexDigitValue('0'), 0);
    EXPECT_EQ(zk::HexDigitValue('f'), 15);
    EXPECT_EQ(zk::HexDigitValue('F'), 15);
    EXPECT_EQ(zk::HexDigitValue('g'), -1);
    EXPECT_EQ(zk::HexDigitValue('/'), -1);
}

TEST(Compare, AsciiFoldsOnlyLatinLetters) {
    EXPECT_TRUE(zk::EqualsAsciiNoCase(std::string_view("Content-Length"), "content-LENGTH"));
    EXPECT_FALSE(zk::EqualsAsciiNoCase(std::string_view("close"), "closed"));
    EXPECT_FALSE(zk::EqualsAsciiNoCase(std::string_view("@"), "`"));  // 0x40 and 0x60 are not letters
    EXPECT_TRUE(zk::EqualsAsciiNoCase(std::wstring_view(L"VerticalLayout"), L"verticallayout"));
    EXPECT_FALSE(zk::EqualsAsciiNoCase(std::wstring_view(L"\u00C4"), L"\u00E4"));
    EXPECT_TRUE(zk::StartsWithAsciiNoCase("Authorization: Basic", "authorization"));
    EXPECT_FALSE(zk::StartsWithAsciiNoCase("Auth", "authorization"));
}

// One rule: two names are the same exactly when their keys are (the skin's and the
// installation's comparisons both go through it).
TEST(Compare, FileNamesCompareAsTheFileSystemDoes) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"img/Pic_BG.png", L"IMG/pic_bg.PNG", true},
        {L"\u00C4rger.txt", L"\u00E4RGER.TXT", true},  // not only ASCII
        {L"\u03A3\u03B9\u03B3\u03BC\u03B1", L"\u03C3\u0399\u0393\u039C\u0391", true},
        {L"\u4E3B\u9898 \u66F2.ogg", L"\u4E3B\u9898 \u66F2.OGG", true},
        {L"user.ini", L"user.ini.", false},
        {L"a", L"b", false},
        {L"stra\u00DFe", L"STRASSE", false},  // the file system does not expand letters
        {L"", L"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zk::EqualsFileNameNoCase(c.a, c.b), c.same) << c.a;
        EXPECT_EQ(zk::FileNameKey(c.a) == zk::FileNameKey(c.b), c.same) << c.a;
    }
    EXPECT_EQ(zk::FileNameKey(L"Zorvik.exe"), L"ZORVIK.EXE");
}

TEST(CodePage, ConvertsThroughTheNamedCodePage) {
    // Code page 437 (old zip names): 0x81 is u with diaeresis.
    EXPECT_EQ(zk::WideFromCodePage(437, "M\x81nchen"), L"M\u00FCnchen");
    auto back = zk::CodePageFromWide(437, L"M\u00FCnchen");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "M\x81nchen");
    EXPECT_EQ(zk::WideFromCodePage(CP_UTF8, std::string("\xE4\xB8\x8B\0z", 5)), std::wstring(L"\u4E0B\0z", 3));
    // A character the code page lacks becomes its default character, not a failure.
    auto lossy = zk::CodePageFromWide(437, L"\u4E0B");
    ASSERT_TRUE(lossy.has_value());
    EXPECT_EQ(*lossy, "?");
    EXPECT_EQ(zk::CodePageFromWide(437, L"").value_or("x"), "");
    // A code page the system does not have.
    EXPECT_EQ(zk::WideFromCodePage(12345, "abc"), L"");
    EXPECT_FALSE(zk::CodePageFromWide(12345, L"abc").has_value());
}

TEST(ArchiveItem, AnItemWithoutAPathIsContent) {
    EXPECT_EQ(zk::ArchiveItemName(L""), L"[Content]");
    EXPECT_EQ(zk::ArchiveItemName(L"Bin/app.dll"), L"Bin/app.dll");
}

TEST(DecodeBase64, Table) {
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"", true, ""},
        {"TWFu", true, "Man"},
        {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},
        {"TW\r\nFu\n", true, "Man"},       // wrapped lines, a trailing line end
        {" TWFu\t", true, "Man"},
        {"+/+/", true, "\xFB\xFF\xBF"},
        {"TWF", false, ""},                 // not whole groups
        {"TW=u", false, ""},                // padding inside a group
        {"TQ==TWFu", false, ""},            // padding before the end
        {"====", false, ""},
        {"TWF*", false, ""},
        {"TWF-", false, ""},                // URL-safe alphabet is not this one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out = "untouched";
        EXPECT_EQ(zk::DecodeBase64(c.text, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.bytes : "untouched");
    }
    std::string out;
    EXPECT_FALSE(zk::DecodeBase64(std::string("TWFu\0", 5), out));  // a zero byte is no white space
}

}  // namespace
