// Item paths that must stay inside the destination, and the archive name taken from the URL.
#include <gtest/gtest.h>

#include "archive_url.h"
#include "item_path.h"
#include "move_aside.h"

TEST(IsConfinedItemPath, Table) {
    const struct {
        const wchar_t* path;
        bool ok;
    } cases[] = {
        {L"Zorvik.exe", true},     {L"Bin/app.dll", true},    {L"Bin\\sub\\x.pak", true},
        {L"a..b/c", true},         {L"./a", false},            {L"[Content]", true},
        {L"con.txt.bak/x", false}, {L"", false},              {L"../x", false},
        {L"a/../../x", false},     {L"a\\..\\x", false},      {L"C:\\x", false},
        {L"C:x", false},           {L"\\\\server\\x", false}, {L"\\x", false},
        {L"/etc/x", false},        {L"a:b", false},           {L"NUL", false},
        {L"bin/com1.dll", false},  {L"lpt9", false},          {L"...", false},
        {L". /x", false},          {L".", false},             {L"a/.", false},
        {L"comx", true},           {L"console.txt", true},
        // Windows would drop a trailing dot or space and write over another file.
        {L"user.ini.", false},     {L"dir./x", false},        {L"a /x", false},
        {L"x.dll ", false},        {L"a?b", false},           {L"a*b", false},
        {L"a<b", false},           {L"a\"b", false},          {L"a|b", false},
        {L"a\x01b", false},        {L"_x.dll", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsConfinedItemPath(c.path), c.ok) << c.path;
}

TEST(ArchiveNameFromUrl, Table) {
    const struct {
        const wchar_t* url;
        const wchar_t* name;
    } cases[] = {
        {L"https://h/client/Update_1.2.3.4.7z", L"Update_1.2.3.4.7z"},
        {L"https://h/x.7z?t=5", L"x.7z"},
        {L"https://h/x.7z#frag", L"x.7z"},
        {L"https://h/a/b.zip?u=/c/d.exe", L"b.zip"},
        {L"https://h:8443/%E6%9B%B4.7z", L"%E6%9B%B4.7z"},
        {L"https://h", L""},
        {L"https://h/", L""},
        {L"https://h/dir/", L""},
        {L"https://h/..", L""},
        {L"https://h/.", L""},
        {L"https://h/a|b.7z", L""},
        {L"https://h/a*b.7z", L""},
        {L"https://h/a\"b.7z", L""},
        {L"https://h/a:b.7z", L""},
        {L"https://h?x=/y.7z", L""},
        // Reserved device names and names Windows would cut.
        {L"https://h/con.7z", L""},
        {L"https://h/COM1.zip", L""},
        {L"https://h/lpt9", L""},
        {L"https://h/nul.tar.7z", L""},
        {L"https://h/d.7z.", L""},
        {L"https://h/d.7z ", L""},
        {L"https://h/d.7z.?x=1", L""},
        {L"https://h/console.7z", L"console.7z"},
        {L"https://h/com10.7z", L"com10.7z"},
    };
    for (const auto& c : cases) EXPECT_EQ(ArchiveNameFromUrl(c.url), c.name) << c.url;
}

TEST(IsHttpsUrl, OnlyHttps) {
    EXPECT_TRUE(IsHttpsUrl(L"https://h/x.7z"));
    EXPECT_TRUE(IsHttpsUrl(L"HTTPS://h/x.7z"));
    EXPECT_FALSE(IsHttpsUrl(L"http://h/x.7z"));
    EXPECT_FALSE(IsHttpsUrl(L"ftp://h/x.7z"));
    EXPECT_FALSE(IsHttpsUrl(L"https:/h"));
}

TEST(AsideName, InsertsBeforeLastComponent) {
    EXPECT_EQ(AsideName(L"Bin/app.dll", 1), L"Bin/_app.dll");
    EXPECT_EQ(AsideName(L"Bin\\app.dll", 2), L"Bin\\__app.dll");
    EXPECT_EQ(AsideName(L"Zorvik.exe", 1), L"_Zorvik.exe");
    EXPECT_EQ(AsideName(L"data", 3), L"___data");
}
