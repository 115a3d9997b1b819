// The launcher's path key (Windows' invariant upper case) on every character: each one it changes
// is written with its key, one pair a line, for case_fold_test.py, which checks that the
// publisher's tool takes every such pair for one name too (its fold cannot ask Windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "install_names.h"
#include "test_env.h"
#include "zkbase/text.h"

namespace {

TEST(PathKey, EveryCharacterItChangesGoesToTheToolsCheck) {
    std::string pairs;
    size_t count = 0;
    for (char32_t c = 0x20; c < 0x110000; ++c) {
        if (c == L'/' || c == L'\\' || (c >= 0xD800 && c <= 0xDFFF)) continue;
        std::wstring name;
        if (c < 0x10000) {
            name.push_back(static_cast<wchar_t>(c));
        } else {
            name.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            name.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        const std::wstring key = PathKey(name);
        if (key == name) continue;
        // A key is its own key, and of the same length: what is compared is the characters.
        EXPECT_EQ(PathKey(key), key) << static_cast<uint32_t>(c);
        ASSERT_EQ(key.size(), name.size()) << static_cast<uint32_t>(c);
        const auto a = zk::Utf8FromWide(name), b = zk::Utf8FromWide(key);
        ASSERT_TRUE(a && b) << static_cast<uint32_t>(c);
        pairs += *a + "\t" + *b + "\n";
        ++count;
    }
    EXPECT_EQ(PathKey(L"a"), L"A");
    EXPECT_EQ(PathKey(L"\u00e9"), L"\u00c9");
    EXPECT_GT(count, 500u);
    ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(zktest::Env("ZK_CASE_PAIRS")), pairs));
}

}  // namespace
