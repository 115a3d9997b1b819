// The archive wrapper against archives made by real tools: probing, listing, extraction over
// an older installation, times and attributes, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "debug_listener.h"
#include "fs_helpers.h"
#include "install_test_util.h"
#include "seven_zip_archive.h"

using namespace insttest;

namespace {

const wchar_t* const kTreeFiles[] = {L"readme.txt", L"Bin\\app.dll", L"Bin\\ro.dat", L"data\\a.pak",
                                     L"data\\deep\\x\\y.bin", L"zero.bin", L"Zorvik.exe"};
const wchar_t* const kCabFiles[] = {L"readme.txt", L"Bin\\app.dll", L"data\\a.pak", L"data\\deep\\x\\y.bin",
                                    L"Zorvik.exe"};

std::wstring Slashes(std::wstring s) {
    std::replace(s.begin(), s.end(), L'/', L'\\');
    return s;
}

bool Listed(const std::vector<std::wstring>& names, const std::wstring& name) {
    for (const auto& n : names)
        if (Slashes(n) == name) return true;
    return false;
}

// An older installation: stale files, a folder where the archive has a file, and a file the
// archive does not know.
void OlderInstallation(const std::wstring& dest) {
    Put(dest + L"\\Bin\\app.dll", "old dll");
    Put(dest + L"\\readme.txt", std::string(100000, 'o'));  // longer than the new one
    Put(dest + L"\\data\\a.pak\\inside.txt", "a folder in the way");
    Put(dest + L"\\keep.txt", "not in the archive");
}

struct FormatCase {
    const wchar_t* file;
    ArchiveFormat format;
    bool cab;         // only the files gcab was given
    bool times;       // modification times stored
    bool folders;     // empty folders stored
};

class Extract : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Extract, ProbesListsAndExtractsOverOlderFiles) {
    const FormatCase& c = GetParam();
    std::wstring archive = Archives() + c.file;
    std::wstring tree = Archives() + L"tree\\";
    std::wstring dest = FreshFolder(std::wstring(L"x_") + c.file);
    OlderInstallation(dest);

    SevenZipExtractor ex;
    ex.SetArchivePath(archive);
    ASSERT_TRUE(ex.DetectFormat());
    EXPECT_EQ(ex.Format(), c.format);
    std::vector<std::wstring> names = ex.ListItemNames();
    std::vector<const wchar_t*> files(c.cab ? std::begin(kCabFiles) : std::begin(kTreeFiles),
                                      c.cab ? std::end(kCabFiles) : std::end(kTreeFiles));
    for (const wchar_t* f : files) EXPECT_TRUE(Listed(names, f)) << f;

    ASSERT_EQ(ex.ExtractAll(dest), 0);  // no trailing separator: one is added
    for (const wchar_t* f : files) {
        EXPECT_EQ(zktest::ReadFileBytes(dest + L"\\" + f), zktest::ReadFileBytes(tree + f)) << f;
        if (c.times) {
            EXPECT_TRUE(SameTime(WriteTime(dest + L"\\" + f), WriteTime(tree + f))) << f;
        }
    }
    EXPECT_EQ(zktest::ReadFileBytes(dest + L"\\keep.txt"), "not in the archive");
    EXPECT_FALSE(PathExists(dest + L"\\data\\a.pak\\inside.txt"));
    if (c.folders) {
        DWORD a = GetFileAttributesW((dest + L"\\empty").c_str());
        EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY));
    }
    if (c.format == kFormat7z) {  // 7z keeps the read-only attribute
        EXPECT_TRUE(GetFileAttributesW((dest + L"\\Bin\\ro.dat").c_str()) & FILE_ATTRIBUTE_READONLY);
        EXPECT_FALSE(GetFileAttributesW((dest + L"\\Bin\\app.dll").c_str()) & FILE_ATTRIBUTE_READONLY);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Extract,
    ::testing::Values(FormatCase{L"lzma2.7z", kFormat7z, false, true, true},
                      FormatCase{L"lzma.7z", kFormat7z, false, true, true},
                      FormatCase{L"ppmd.7z", kFormat7z, false, true, true},
                      FormatCase{L"bcj2.7z", kFormat7z, false, true, true},
                      FormatCase{L"copy.7z", kFormat7z, false, true, true},
                      FormatCase{L"infozip.zip", kFormatZip, false, true, true},
                      FormatCase{L"stored.zip", kFormatZip, false, true, true},
                      FormatCase{L"deflate.zip", kFormatZip, false, true, true},
                      FormatCase{L"files.cab", kFormatCab, true, true, false}),
    [](const ::testing::TestParamInfo<FormatCase>& i) {
        std::string n;
        for (const wchar_t* p = i.param.file; *p; ++p) n += std::isalnum(*p) ? static_cast<char>(*p) : '_';
        return n;
    });

// lzma and lzma86 hold one stream without a name: it becomes "[Content]".
TEST(ExtractNameless, LzmaAndLzma86) {
    const struct {
        const wchar_t* file;
        ArchiveFormat format;
        const wchar_t* source;
    } cases[] = {{L"a.pak.lzma", kFormatLzma, L"data\\a.pak"},
                 {L"plain.lzma86", kFormatLzma86, L"Zorvik.exe"},
                 {L"x86.lzma86", kFormatLzma86, L"Zorvik.exe"}};
    for (const auto& c : cases) {
        std::wstring dest = FreshFolder(std::wstring(L"n_") + c.file);
        Put(dest + L"\\[Content]", "older content");
        SevenZipExtractor ex;
        ex.SetArchivePath(Archives() + c.file);
        std::vector<std::wstring> names = ex.ListItemNames();
        EXPECT_EQ(ex.Format(), c.format) << c.file;
        ASSERT_EQ(names.size(), 1u) << c.file;
        EXPECT_EQ(names[0], L"") << c.file;
        ASSERT_EQ(ex.ExtractAll(dest + L"\\"), 0) << c.file;
        EXPECT_EQ(zktest::ReadFileBytes(dest + L"\\[Content]"), zktest::ReadFileBytes(Archives() + L"tree\\" + c.source))
            << c.file;
    }
}

// The wrapper's lines take the program's one diagnostics path, the debugger channel, with
// their fixed texts.
TEST(Diagnostics, LinesGoToTheDebugger) {
    zktest::DebugListener listener;
    ASSERT_TRUE(listener.ok());
    const std::wstring dest = FreshFolder(L"diag");
    SevenZipExtractor ex;
    ex.SetArchivePath(Archives() + L"lzma2.7z");
    HRESULT hr = E_FAIL;
    const auto lines = listener.OwnLinesDuring([&] { hr = ex.ExtractAll(dest); });
    ASSERT_EQ(hr, S_OK);
    const std::string target = zktest::Utf8(dest) + "\\Bin\\app.dll";
    auto has = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line) == 1; };
    EXPECT_TRUE(has("[Zorvik] FileBegin:" + target));
    EXPECT_TRUE(has("[Zorvik] FileDone:" + target));
    EXPECT_TRUE(has("[Zorvik] DirBegin:" + zktest::Utf8(dest) + "\\empty"));
}

TEST(Probe, ZipIsFoundLastThenTriedFirst) {
    SevenZipExtractor ex;
    ex.SetArchivePath(Archives() + L"deflate.zip");
    EXPECT_EQ(ex.Format(), kFormat7z);
    ASSERT_TRUE(ex.DetectFormat());
    EXPECT_EQ(ex.Format(), kFormatZip);
    ASSERT_TRUE(ex.DetectFormat());
    EXPECT_EQ(ex.Format(), kFormatZip);
    ex.SetArchivePath(Archives() + L"lzma2.7z");  // zip first now, then 7z
    ASSERT_TRUE(ex.DetectFormat());
    EXPECT_EQ(ex.Format(), kFormat7z);
}

TEST(Probe, UnknownAndMissingFiles) {
    std::wstring dest = FreshFolder(L"unknown");
    SevenZipExtractor ex;
    ex.SetArchivePath(Archives() + L"unknown.bin");
    EXPECT_FALSE(ex.DetectFormat());
    EXPECT_EQ(ex.Format(), kFormatUnknown);
    EXPECT_TRUE(ex.ListItemNames().empty());
    // The 7z reader's "not mine" (S_FALSE) must not read as success to SUCCEEDED().
    EXPECT_EQ(ex.ExtractAll(dest), kArchiveFormatUnknown);

    SevenZipExtractor missing;
    missing.SetArchivePath(Archives() + L"no-such.7z");
    EXPECT_FALSE(missing.DetectFormat());
    EXPECT_TRUE(missing.ListItemNames().empty());
    EXPECT_EQ(missing.ExtractAll(dest), kArchiveUnreadable);
    EXPECT_TRUE(FAILED(kArchiveUnreadable) && HRESULT_CODE(kArchiveUnreadable) == 110);
    EXPECT_TRUE(Snapshot(dest).empty());
}

// Encrypted, damaged and cut-off archives never extract successfully.
TEST(Refused, EncryptedDamagedTruncated) {
    const wchar_t* files[] = {L"encrypted.7z", L"encrypted-headers.7z", L"crc.7z", L"damaged.7z", L"truncated.7z"};
    for (const wchar_t* f : files) {
        std::wstring dest = FreshFolder(std::wstring(L"r_") + f);
        SevenZipExtractor ex;
        ex.SetArchivePath(Archives() + f);
        EXPECT_TRUE(FAILED(ex.ExtractAll(dest))) << f;
    }
    SevenZipExtractor headers;
    headers.SetArchivePath(Archives() + L"encrypted-headers.7z");
    EXPECT_FALSE(headers.DetectFormat());
}

TEST(Refused, ItemsLeavingTheDestination) {
    for (int i = 0; i < 4; ++i) {
        std::wstring base = FreshFolder(L"escape" + std::to_wstring(i));
        std::wstring dest = base + L"\\inst";
        CreateDirectoryW(dest.c_str(), nullptr);
        SevenZipExtractor ex;
        ex.SetArchivePath(Archives() + L"escape" + std::to_wstring(i) + L".zip");
        EXPECT_EQ(ex.ListItemNames().size(), 2u);  // names come through as stored
        EXPECT_EQ(ex.ExtractAll(dest), HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME)) << i;
        EXPECT_FALSE(PathExists(base + L"\\x")) << i;
        EXPECT_FALSE(PathExists(dest + L"\\a")) << i;
    }
}

TEST(Refused, TargetHeldOpen) {
    std::wstring dest = FreshFolder(L"held");
    Put(dest + L"\\readme.txt", "old");
    const zk::KernelHandle h = HoldOpen(dest + L"\\readme.txt");
    ASSERT_TRUE(h);
    SevenZipExtractor ex;
    ex.SetArchivePath(Archives() + L"lzma2.7z");
    EXPECT_TRUE(FAILED(ex.ExtractAll(dest)));
    EXPECT_EQ(zktest::ReadFileBytes(dest + L"\\readme.txt"), "old");
}

// A file stands where the archive needs a folder: the folder of a file item, or a folder item
// of its own (the empty folder of the 7z archive). Neither is ignored, and the system's error
// 1631 arrives as a failure HRESULT.
TEST(Refused, FileWhereAFolderMustBe) {
    const struct {
        const wchar_t* archive;
        const wchar_t* file;  // a file where the archive has a folder
    } cases[] = {{L"files.cab", L"data"}, {L"lzma2.7z", L"empty"}};
    for (const auto& c : cases) {
        std::wstring dest = FreshFolder(std::wstring(L"file_not_folder_") + c.file);
        Put(dest + L"\\" + c.file, "a file");
        SevenZipExtractor ex;
        ex.SetArchivePath(Archives() + c.archive);
        EXPECT_EQ(ex.ExtractAll(dest), kFolderNotCreated) << c.archive;
        EXPECT_EQ(zktest::ReadFileBytes(dest + L"\\" + c.file), "a file") << c.archive;
    }
    EXPECT_TRUE(FAILED(kFolderNotCreated) && HRESULT_CODE(kFolderNotCreated) == 1631);
}

}  // namespace
