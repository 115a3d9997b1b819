// Entries acted on as themselves: plain files and folders are removed, renamed and created as
// asked; a link planted at the name (to a file or a folder outside, or to nothing) is removed
// or renamed as the link where the system allows it, else refused, and what it points to is
// never written, moved or deleted.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "links.h"
#include "test_env.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"

namespace {

namespace fs = std::filesystem;

std::wstring Fresh(const std::wstring& name) {
    const std::wstring p = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\entries\\" + name;
    zktest::RemoveTreeOnDisk(p);
    fs::create_directories(p + L"\\in");
    fs::create_directories(p + L"\\out\\d");
    zktest::WriteFileBytes(p + L"\\out\\f.txt", "outside");
    zktest::WriteFileBytes(p + L"\\out\\d\\inner.txt", "inner");
    return p;
}

bool OutsideIntact(const std::wstring& root) {
    return zktest::ReadFileBytes(root + L"\\out\\f.txt") == "outside" &&
           zktest::ReadFileBytes(root + L"\\out\\d\\inner.txt") == "inner";
}

bool Exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(Entries, PlainFilesAndFolders) {
    const std::wstring root = Fresh(L"plain");
    const std::wstring f = root + L"\\in\\a.txt", ro = root + L"\\in\\ro.txt", d = root + L"\\in\\sub";
    zktest::WriteFileBytes(f, "a");
    zktest::WriteFileBytes(ro, "r");
    SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    fs::create_directories(d + L"\\x");
    EXPECT_EQ(zk::EntryAt(f), zk::EntryKind::kFile);
    EXPECT_EQ(zk::EntryAt(d), zk::EntryKind::kFolder);
    EXPECT_EQ(zk::EntryAt(root + L"\\in\\none"), zk::EntryKind::kNone);
    EXPECT_TRUE(zk::ActsOnItself(f));

    EXPECT_TRUE(zk::RenameEntry(f, root + L"\\in\\b.txt"));
    EXPECT_EQ(zktest::ReadFileBytes(root + L"\\in\\b.txt"), "a");
    EXPECT_FALSE(zk::RenameEntry(root + L"\\in\\b.txt", ro));  // never over an existing entry unasked
    EXPECT_TRUE(zk::RenameEntry(d, root + L"\\in\\sub2"));
    EXPECT_TRUE(Exists(root + L"\\in\\sub2\\x"));

    EXPECT_FALSE(zk::RemoveEntry(ro));  // read-only, unless asked
    EXPECT_TRUE(zk::RemoveEntry(ro, true));
    EXPECT_FALSE(Exists(ro));
    EXPECT_FALSE(zk::RemoveEntry(root + L"\\in\\sub2"));  // not empty
    EXPECT_TRUE(zk::RemoveEntry(root + L"\\in\\sub2\\x"));
    EXPECT_TRUE(zk::RemoveEntry(root + L"\\in\\sub2"));
    EXPECT_TRUE(zk::RemoveEntry(root + L"\\in\\none"));

    // Created new: a stale file of that name goes first; a folder there fails it.
    zktest::WriteFileBytes(f, "stale");
    {
        zk::KernelHandle h = zk::CreateOwnFile(f, GENERIC_WRITE, 0);
        ASSERT_TRUE(h);
    }
    EXPECT_EQ(zktest::ReadFileBytes(f), "");
    fs::create_directories(d + L"\\keep");
    EXPECT_FALSE(zk::CreateOwnFile(d, GENERIC_WRITE, 0));
    EXPECT_TRUE(Exists(d + L"\\keep"));
}

// Every operation on a link: the link removed or renamed as itself, or the call refused; the
// target never touched.
TEST(Entries, LinksAreActedOnAsLinksOrNotAtAll) {
    enum Op { kRemove, kRename, kCreate, kReplaceDurably, kReplaceDurablyAtStaging };
    const struct {
        const char* name;
        bool folder;
        Op op;
    } cases[] = {
        {"remove a file link", false, kRemove},         {"remove a folder link", true, kRemove},
        {"rename a file link", false, kRename},         {"rename a folder link", true, kRename},
        {"create at a file link", false, kCreate},      {"create at a folder link", true, kCreate},
        {"a record replacing a file link", false, kReplaceDurably},
        {"a record replacing a folder link", true, kReplaceDurably},
        {"a record staged at a file link", false, kReplaceDurablyAtStaging},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring root = Fresh(L"links");
        const std::wstring link = root + L"\\in\\link";
        ASSERT_TRUE(zktest::PlantLink(link, root + (c.folder ? L"\\out\\d" : L"\\out\\f.txt"), c.folder));
        EXPECT_EQ(zk::EntryAt(link), zk::EntryKind::kLink);
        bool done = false;
        DWORD error = 0;
        const auto note = [&](bool ok) {
            error = GetLastError();
            return ok;
        };
        switch (c.op) {
        case kRemove:
            done = note(zk::RemoveEntry(link));
            EXPECT_EQ(done, !zktest::IsLinkOnDisk(link));
            break;
        case kRename:
            done = note(zk::RenameEntry(link, root + L"\\in\\moved"));
            if (done) {
                EXPECT_TRUE(zktest::IsLinkOnDisk(root + L"\\in\\moved"));
            } else {
                EXPECT_TRUE(zktest::IsLinkOnDisk(link));
                EXPECT_FALSE(Exists(root + L"\\in\\moved"));
            }
            break;
        case kCreate: {
            zk::KernelHandle h = zk::CreateOwnFile(link, GENERIC_WRITE, 0);
            done = note(static_cast<bool>(h));
            if (done) {
                DWORD wrote = 0;
                EXPECT_TRUE(WriteFile(h.get(), "own", 3, &wrote, nullptr));
            }
            break;
        }
        case kReplaceDurably:
            // The record's rename replaces the link itself, or fails on a folder link.
            done = note(zk::ReplaceFileDurably(link, root + L"\\in\\link.new", "record"));
            if (done) {
                EXPECT_EQ(zktest::ReadFileBytes(link), "record");
            }
            EXPECT_FALSE(Exists(root + L"\\in\\link.new"));
            break;
        case kReplaceDurablyAtStaging:
            done = note(zk::ReplaceFileDurably(root + L"\\in\\record", link, "record"));
            if (done) {
                EXPECT_EQ(zktest::ReadFileBytes(root + L"\\in\\record"), "record");
            }
            break;
        }
        if (!done && c.op != kReplaceDurably) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        }
        EXPECT_TRUE(OutsideIntact(root));
        EXPECT_TRUE(Exists(root + L"\\out\\d"));
    }
}

// A link to nothing cannot even be seen under Wine; creating at its name must still not create
// what it points to.
TEST(Entries, DanglingLinkIsNeverWrittenThrough) {
    const std::wstring root = Fresh(L"dangling");
    const std::wstring link = root + L"\\in\\link";
    ASSERT_TRUE(zktest::PlantLink(link, root + L"\\out\\created.txt"));
    EXPECT_FALSE(zk::CreateOwnFile(link, GENERIC_WRITE, 0) && !zktest::IsLinkOnDisk(link));
    EXPECT_FALSE(Exists(root + L"\\out\\created.txt"));
    EXPECT_FALSE(zk::ReplaceFileDurably(root + L"\\in\\record", link, "record") &&
                 Exists(root + L"\\out\\created.txt"));
    EXPECT_FALSE(Exists(root + L"\\out\\created.txt"));
}

}  // namespace
