// What the launcher's own code makes of the publisher's tool output: the signature and the
// manifest it reads, the archive check, and the archive reader installing the update.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive_check.h"
#include "manifest_signature.h"
#include "seven_zip_archive.h"
#include "test_env.h"
#include "update_manifest.h"
#include "zk_net.h"

namespace {

// Backslash-separated path below the fixture folder. A trailing backslash in rel is kept, so the
// result can go straight to FilesBelow as a folder.
std::wstring Fixture(const std::wstring& rel) { return zktest::WinePath(zktest::Env("ZK_PUBLISH_FIXTURE")) + L"\\" + rel; }

// Line ends at the end of the key file are stripped, so callers get the bare key text that
// ManifestSignatureValid takes.
std::string Key(const char* name) {
    // Widens the name byte by byte, which is right for ASCII names only.
    std::string k = zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_TEST_SIGNING")) + L"\\" +
                                          std::wstring(name, name + strlen(name)));
    while (!k.empty() && (k.back() == '\n' || k.back() == '\r')) k.pop_back();
    return k;
}

// Folders are made only as parents of listed files. The parent of `to` must already exist, since
// CreateDirectoryW makes one level.
void CopyTree(const std::wstring& from, const std::wstring& to) {
    const std::map<std::wstring, std::string> files = zktest::FilesBelow(from);
    CreateDirectoryW(to.c_str(), nullptr);
    for (const auto& f : files) {
        // Makes the parents from the outside in: for a\b\c.txt it creates a, then a\b. A folder
        // that an earlier file already needed just makes the call fail, so the result is ignored.
        for (size_t s = f.first.find(L'\\'); s != std::wstring::npos; s = f.first.find(L'\\', s + 1))
            CreateDirectoryW((to + L"\\" + f.first.substr(0, s)).c_str(), nullptr);
        ASSERT_TRUE(zktest::WriteFileBytes(to + L"\\" + f.first, f.second));
    }
}

// The initializers run at construction, so each test reads the published files afresh.
struct Published {
    std::string manifest = zktest::ReadFileBytes(Fixture(L"pub\\update.json"));
    std::string signature = zktest::ReadFileBytes(Fixture(L"pub\\update.json.sig"));
    std::wstring archive = Fixture(L"pub\\Zorvik-1.0.4.0.7z");
};

TEST(PublishedUpdate, SignatureAndManifestReadAsTheToolMeantThem) {
    Published p;
    ASSERT_FALSE(p.manifest.empty());
    EXPECT_TRUE(ManifestSignatureValid(p.manifest, p.signature, Key("publisher.pub")));
    EXPECT_FALSE(ManifestSignatureValid(p.manifest, p.signature, Key("other.pub")));
    std::string changed = p.manifest;
    changed[changed.find("1.0.4.0")] = '9';
    EXPECT_FALSE(ManifestSignatureValid(changed, p.signature, Key("publisher.pub")));

    UpdateManifest m;
    ASSERT_TRUE(InterpretUpdateManifest(p.manifest, m));
    EXPECT_EQ(m.LatestVersion, L"1.0.4.0");
    EXPECT_EQ(m.UpdateContent, L"Zorvik 1.0.4.0|New map: snow");
    EXPECT_EQ(m.DownloadUrl, L"https://localhost/pub/Zorvik-1.0.4.0.7z");
    ASSERT_TRUE(m.Size.has_value());
    EXPECT_EQ(*m.Size, zktest::ReadFileBytes(p.archive).size());
    EXPECT_TRUE(ArchiveMatches(p.archive, m.Size, m.Sha256));
}

TEST(PublishedUpdate, LauncherReaderInstallsTheNewBuildOverTheOld) {
    Published p;
    const std::wstring inst = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\inst";
    SHFILEOPSTRUCTW op = {};
    // pFrom is a list that ends with two nulls: this one and the one c_str() adds.
    const std::wstring from = inst + L'\0';
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    // Clears what an earlier run left, which would otherwise show up in the final comparison. The
    // result is ignored because the folder may not exist yet.
    SHFileOperationW(&op);
    CopyTree(Fixture(L"old\\"), inst);
    ASSERT_TRUE(zktest::WriteFileBytes(inst + L"\\data\\player.cfg", "mine"));

    SevenZipExtractor reader;
    ASSERT_TRUE(reader.SetArchivePath(p.archive));
    // The order and the separators of the archive's items are not under test, so both are
    // normalised before the comparison with the paths from disk.
    std::vector<std::wstring> names = reader.ListItemNames();
    for (auto& n : names)
        for (auto& c : n)
            if (c == L'/') c = L'\\';
    std::sort(names.begin(), names.end());
    // The full package: every file of the new build and nothing else, no folder item that would
    // replace what players keep in it.
    const std::map<std::wstring, std::string> want = zktest::FilesBelow(Fixture(L"new\\"));
    std::vector<std::wstring> every;
    for (const auto& f : want) every.push_back(f.first);
    std::sort(every.begin(), every.end());
    // Comparing lists rather than sets also catches an item stored twice.
    EXPECT_EQ(names, every);
    ASSERT_EQ(reader.ExtractAll(inst + L"\\"), 0);

    std::map<std::wstring, std::string> got = zktest::FilesBelow(inst + L"\\");
    // Extraction writes over the old build without emptying the folder, so files the archive does
    // not name stay. A missing one would read as an empty string here and fail.
    EXPECT_EQ(got[L"data\\player.cfg"], "mine");
    EXPECT_EQ(got[L"old.dll"], "only in the old build");
    got.erase(L"data\\player.cfg");
    got.erase(L"old.dll");
    // With the two survivors taken out, every remaining file must have the new build's path and
    // bytes, including those that replaced old ones.
    EXPECT_EQ(got, want);
}

TEST(ArchiveMatches, LengthAndDigestOfRealFiles) {
    Published p;
    UpdateManifest m;
    ASSERT_TRUE(InterpretUpdateManifest(p.manifest, m));
    const std::string good = zktest::ReadFileBytes(p.archive);
    ASSERT_FALSE(good.empty());
    std::string flipped = good;
    // Flips one bit in the middle and keeps the length, so only the digest can tell the
    // difference.
    flipped[flipped.size() / 2] ^= 1;
    const std::wstring work = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\";
    const std::wstring file = work + L"check.7z";
    CreateDirectoryW((work + L"folder.7z").c_str(), nullptr);
    // SHA-256 of zero bytes.
    const std::string empty_sha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const uint64_t n = good.size();
    // An absent size or an empty digest leaves that check out; what is given must all hold. The
    // flipped archive still has n bytes, so it passes on length alone and fails once the digest is
    // given.
    struct Case {
        const char* name;
        std::string content;  // written to check.7z
        std::optional<uint64_t> size;
        std::string sha;
        bool match;
    } cases[] = {
        {"as published", good, n, m.Sha256, true},
        {"one flipped byte", flipped, n, m.Sha256, false},
        {"one byte longer", good + "x", n, m.Sha256, false},
        {"one byte shorter", good.substr(0, n - 1), n, m.Sha256, false},
        {"flipped byte, length only", flipped, n, "", true},
        {"longer, digest only", good + "x", std::nullopt, m.Sha256, false},
        {"digest only", good, std::nullopt, m.Sha256, true},
        {"nothing to check", "whatever", std::nullopt, "", true},
        {"empty file", "", 0, empty_sha, true},
        {"empty file, wrong length", "", 1, empty_sha, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(file, c.content));
        EXPECT_EQ(ArchiveMatches(file, c.size, c.sha), c.match);
    }
    EXPECT_FALSE(ArchiveMatches(work + L"missing.7z", n, m.Sha256));
    // With no size given and the digest of empty content, a folder must still not pass for an
    // empty file.
    EXPECT_FALSE(ArchiveMatches(work + L"folder.7z", std::nullopt, empty_sha));
}

TEST(ZkNetChecks, ArgumentsAndUnreadableFiles) {
    uint8_t key[32] = {}, sig[64] = {}, digest[32];
    uint64_t size = 0;
    // A null key, a null signature, or a null message with a length of 5 gives 0, the same answer
    // as a signature that does not verify.
    EXPECT_EQ(zk_ed25519_verify(nullptr, nullptr, 0, sig), 0);
    EXPECT_EQ(zk_ed25519_verify(key, nullptr, 0, nullptr), 0);
    EXPECT_EQ(zk_ed25519_verify(key, nullptr, 5, sig), 0);
    EXPECT_EQ(zk_ed25519_verify(key, reinterpret_cast<const uint8_t*>("m"), 1, sig), 0);
    // A null path and a path that cannot be read give different error codes.
    EXPECT_EQ(zk_sha256_file(nullptr, digest, &size), ZK_ERR_ARGUMENT);
    EXPECT_EQ(zk_sha256_file("C:\\no\\such\\file", digest, &size), ZK_ERR_BODY);
}

}  // namespace
