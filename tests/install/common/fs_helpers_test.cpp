// File-system helpers: tree removal with leftovers, folder creation, path joining, shell
// deletion, streams, and that deleting never follows a link.
#include <gtest/gtest.h>

#include "fs_helpers.h"
#include "install_test_util.h"

using namespace insttest;

TEST(RemoveFolderTree, DeletesWhatItCanAndListsLockedFiles) {
    std::wstring root = FreshFolder(L"rft");
    Put(root + L"\\a.txt", "a");
    Put(root + L"\\b.dll", "b");
    Put(root + L"\\c\\d.dat", "d");
    const zk::KernelHandle b = HoldOpen(root + L"\\b.dll"), d = HoldOpen(root + L"\\c\\d.dat");
    ASSERT_TRUE(b && d);
    std::wstring left = L"x|";
    RemoveFolderTree(root, left);
    // The enumeration order is the system's; both names are appended after what was there.
    EXPECT_TRUE(left == L"x|b.dll|d.dat|" || left == L"x|d.dat|b.dll|") << left.c_str();
    EXPECT_FALSE(PathExists(root + L"\\a.txt"));
    EXPECT_TRUE(PathExists(root + L"\\c"));
    EXPECT_TRUE(PathExists(root));
}

// Read-only files go too; one that another program holds open stays listed, still read-only.
TEST(RemoveFolderTree, ReadOnlyFilesAreRemovedUnlessHeld) {
    std::wstring root = FreshFolder(L"rft_ro");
    Put(root + L"\\ro.bin", "r");
    Put(root + L"\\sub\\ro.dat", "r");
    Put(root + L"\\held.bin", "h");
    for (const wchar_t* f : {L"\\ro.bin", L"\\sub\\ro.dat", L"\\held.bin"})
        ASSERT_TRUE(SetFileAttributesW((root + f).c_str(), FILE_ATTRIBUTE_READONLY));
    std::wstring left;
    {
        const zk::KernelHandle held = HoldOpen(root + L"\\held.bin");
        ASSERT_TRUE(held);
        RemoveFolderTree(root, left);
    }
    EXPECT_EQ(left, L"held.bin|");
    EXPECT_FALSE(PathExists(root + L"\\ro.bin"));
    EXPECT_FALSE(PathExists(root + L"\\sub"));
    EXPECT_EQ(GetFileAttributesW((root + L"\\held.bin").c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    SetFileAttributesW((root + L"\\held.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(RemoveFolderTree, MissingFolderChangesNothing) {
    std::wstring left;
    RemoveFolderTree(FreshFolder(L"rft_missing") + L"\\nothing", left);
    EXPECT_TRUE(left.empty());
}

// Wine shows a Unix symlink to a folder as a folder link (a reparse point) but cannot remove
// the link itself; what matters is that nothing behind it is ever deleted.
TEST(RemoveFolderTree, NeverFollowsALink) {
    std::wstring links = Archives() + L"links";
    std::wstring left;
    RemoveFolderTree(links + L"\\tree1", left);
    RemoveFolderTree(links + L"\\dirlink1", left);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(zktest::ReadFileBytes(links + L"\\victim\\keep.txt"), "keep\n");
    EXPECT_TRUE(PathExists(links + L"\\victim\\sub"));
}

TEST(MakeFolderPath, CreatesEveryMissingLevel) {
    std::wstring root = FreshFolder(L"mfp");
    EXPECT_TRUE(MakeFolderPath(root + L"\\A\\B/C"));
    EXPECT_TRUE(PathExists(root + L"\\A\\B\\C"));
    EXPECT_FALSE(MakeFolderPath(root + L"\\A"));  // exists already
    EXPECT_FALSE(MakeFolderPath(L"nosep"));
}

TEST(EnsureFolderTree, CreatesAndAcceptsExisting) {
    std::wstring root = FreshFolder(L"eft");
    EXPECT_TRUE(EnsureFolderTree(root + L"\\x\\y/z\\"));
    EXPECT_TRUE(PathExists(root + L"\\x\\y\\z"));
    EXPECT_TRUE(EnsureFolderTree(root + L"\\x\\y"));
    // A file of that name is no folder: nothing could be put in it.
    Put(root + L"\\f", "a file");
    EXPECT_FALSE(EnsureFolderTree(root + L"\\f"));
    EXPECT_FALSE(EnsureFolderTree(root + L"\\f\\"));
    EXPECT_EQ(zktest::ReadFileBytes(root + L"\\f"), "a file");
}

TEST(Paths, JoinAndParent) {
    EXPECT_EQ(JoinPath(L"C:\\X", L"y\\z.txt"), L"C:\\X\\y\\z.txt");
    EXPECT_EQ(JoinPath(L"C:\\X\\", L"y\\z.txt"), L"C:\\X\\y\\z.txt");
    EXPECT_EQ(JoinPath(L"C:\\X/", L"y\\z.txt"), L"C:\\X/y\\z.txt");
    EXPECT_EQ(JoinPath(L"", L"y\\z.txt"), L"y\\z.txt");
    EXPECT_EQ(ParentFolder(L"C:\\X\\y/z.txt"), L"C:\\X\\y/");
    EXPECT_EQ(ParentFolder(L"C:\\X/y\\z.txt"), L"C:\\X/y\\");
    EXPECT_EQ(ParentFolder(L"C:\\X\\"), L"C:\\X\\");
}

TEST(Streams, WriteStreamTruncatesAndReadStreamReads) {
    std::wstring f = FreshFolder(L"streams") + L"\\s.bin";
    Put(f, std::string(1000, 'o'));
    {
        zk::ComPtr<IStream> w = CreateWriteStream(f);
        ASSERT_TRUE(w);
        ULONG n = 0;
        ASSERT_EQ(w->Write("new", 3, &n), S_OK);
    }
    EXPECT_EQ(zktest::ReadFileBytes(f), "new");
    zk::ComPtr<IStream> r = OpenReadStream(f);
    ASSERT_TRUE(r);
    char buf[8] = {};
    ULONG got = 0;
    EXPECT_TRUE(SUCCEEDED(r->Read(buf, sizeof buf, &got)));
    EXPECT_EQ(std::string(buf, got), "new");
    EXPECT_FALSE(OpenReadStream(f + L".missing"));
}
