// The record of the installed signed build, believed only as far as the publisher's signature
// vouches for it: one table of records, each made from a good one by one change.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "install_names.h"
#include "install_test_util.h"
#include "installed_build.h"
#include "test_signer.h"

using namespace insttest;

namespace {

std::string ListText(const std::string& version, const std::string& client) {
    return R"({"Version":")" + version + R"(","Files":[{"Path":"Zorvik.exe","Size":)" + std::to_string(client.size()) +
           R"(,"Sha256":")" + Sha256Of(client) + R"("}]})";
}

std::string ManifestText(const std::string& latest, const std::string& list, bool withFiles = true) {
    std::string data = R"("LatestVersion":")" + latest + R"(","DownloadUrl":"https://localhost/Zorvik.7z","Size":5,)" +
                       R"("Sha256":")" + std::string(64, 'a') + R"(")";
    if (withFiles)
        data += R"(,"Files":{"Url":"https://localhost/list.json","Size":)" + std::to_string(list.size()) +
                R"(,"Sha256":")" + Sha256Of(list) + R"("})";
    return R"({"Code":0,"Msg":"","Data":{)" + data + "}}";
}

TEST(InstalledBuild, BelievedOnlyUnderTheSignature) {
    const std::string list = ListText("2.0.0.0", "client");
    const std::string manifest = ManifestText("2.0.0.0", list);
    const BuildKeys keys{zktest::PublicKey("publisher"), zktest::PublicKey("backup"), {}};
    enum Change { kNone, kBackup, kOther, kRetired, kListAltered, kOtherVersion, kNoFiles, kNoSignature, kNoList,
                  kListIsFolder };
    const struct {
        const char* name;
        Change change;
        bool believed;
    } cases[] = {
        {"the record as the update wrote it", kNone, true},
        {"signed by the backup key", kBackup, true},
        {"signed by another key", kOther, false},
        {"signed by a retired key", kRetired, false},
        {"the list changed after signing", kListAltered, false},
        {"the list of another version", kOtherVersion, false},
        {"a manifest that names no list", kNoFiles, false},
        {"no signature", kNoSignature, false},
        {"no list", kNoList, false},
        {"a folder in the list's place", kListIsFolder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring inst = FreshFolder(L"t_installed") + L"\\";
        std::string m = manifest, l = list;
        if (c.change == kOtherVersion) {
            l = ListText("1.0.0.0", "client");
            m = ManifestText("2.0.0.0", l);
        }
        if (c.change == kNoFiles) m = ManifestText("2.0.0.0", l, false);
        const char* signer = c.change == kBackup ? "backup" : c.change == kOther ? "other" : "publisher";
        const std::string signature = zktest::SignBase64(signer, m);
        ASSERT_FALSE(signature.empty());
        if (c.change == kListAltered) l[l.size() - 3] = 'x';
        Put(inst + kSignedManifestName, m);
        if (c.change != kNoSignature) Put(inst + kSignedSignatureName, signature);
        if (c.change == kListIsFolder) {
            ASSERT_TRUE(CreateDirectoryW((inst + kSignedListName).c_str(), nullptr));
        } else if (c.change != kNoList) {
            Put(inst + kSignedListName, l);
        }
        BuildKeys k = keys;
        if (c.change == kRetired) k.Retired.push_back(keys.Current);
        const std::optional<BuildList> build = LoadInstalledBuild(inst, k);
        ASSERT_EQ(build.has_value(), c.believed);
        if (build) {
            EXPECT_EQ(build->version, L"2.0.0.0");
            ASSERT_EQ(build->files.size(), 1u);
            EXPECT_EQ(build->files[0].path, L"Zorvik.exe");
            EXPECT_EQ(build->files[0].sha256, Sha256Of("client"));
        }
    }
}

// Outside a transaction (a repair that found everything intact) the record replaces the old one
// file by file, also where a link stood (the link goes, its target stays).
TEST(InstalledBuild, RecordReplacedWithoutFollowingALink) {
    const std::wstring inst = FreshFolder(L"t_installed") + L"\\";
    const std::wstring outside = FreshFolder(L"t_outside") + L"\\";
    Put(outside + L"target.txt", "not the launcher's");
    Put(inst + kSignedManifestName, "old manifest");
    Put(inst + kSignedSignatureTempName, "an earlier run's");
    const bool linked = CreateSymbolicLinkW((inst + kSignedListName).c_str(), (outside + L"target.txt").c_str(), 0) != 0;
    ASSERT_TRUE(ReplaceSignedBuildRecord(inst, SignedBuildRecord{"manifest", "signature", "list"}));
    EXPECT_EQ(zktest::ReadFileBytes(inst + kSignedManifestName), "manifest");
    EXPECT_EQ(zktest::ReadFileBytes(inst + kSignedSignatureName), "signature");
    EXPECT_EQ(zktest::ReadFileBytes(inst + kSignedListName), "list");
    EXPECT_EQ(GetFileAttributesW((inst + kSignedSignatureTempName).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(zktest::ReadFileBytes(outside + L"target.txt"), "not the launcher's");
    if (!linked) GTEST_SKIP() << "no symbolic links here; the record was replaced";
    EXPECT_EQ(GetFileAttributesW((inst + kSignedListName).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

}  // namespace
