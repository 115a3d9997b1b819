// The update worker when the disk fills up (during the download, during the extraction), when
// the installation is read-only, holds read-only files or folders, or has a folder where the
// version file belongs. Each run ends in one final message and loses nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fault_util.h"
#include "test_env.h"
#include "update_messages.h"
#include "update_worker.h"
#include "version_compare.h"
#include "version_file.h"

namespace {

using Snap = std::map<std::wstring, std::string>;

std::wstring ArchiveUrl(const wchar_t* name) {
    return L"https://127.0.0.1:" + std::to_wstring(zktest::NginxPort()) + L"/faults/" + name;
}

std::vector<UINT> RunWorker(const wchar_t* archive, const std::wstring& inst) {
    faults::Recorder w;
    RunUpdate(ArchiveUrl(archive), w.hwnd(), inst);
    return w.Finals();
}

const std::vector<UINT> kDownloadFailed = {WM_DOWNLOAD_FAILED};
const std::vector<UINT> kExtractFailed = {WM_EXTRACT_FAILED};
const std::vector<UINT> kFinished = {WM_UPDATE_FINISHED};

// An installation the archives of the fault set overlap with.
std::wstring Installation(const std::wstring& base, const wchar_t* name) {
    std::wstring inst = faults::Fresh(base, name) + L"\\";
    faults::Put(inst + L"Zorvik.exe", "old exe");
    faults::Put(inst + L"data\\a.pak", "old pak");
    faults::Put(inst + L"data\\keep.pak", "kept");
    faults::Put(inst + L"versionConfig.dat", "1.0.0.0");
    return inst;
}

Snap Without(Snap s, const std::wstring& name) {
    s.erase(name);
    return s;
}

TEST(InstallFaults, DiskFillsDuringTheDownload) {
    std::string why;
    const std::wstring disk = faults::Disk("full", &why);
    if (disk.empty()) GTEST_SKIP() << "no small file system: " << why;
    const std::wstring inst = Installation(disk, L"dl");
    const Snap before = faults::Snapshot(inst);
    // 4 MiB of archive onto 2 MiB of disk. The partial archive and its record stay, so that the
    // next start resumes once there is room.
    EXPECT_EQ(RunWorker(L"big.7z", inst), kDownloadFailed);
    EXPECT_EQ(Without(Without(faults::Snapshot(inst), L"zk_update.archive"), L"zk_update.download"), before);
    faults::Wipe(inst);
}

// An archive whose header tells 8 MiB of files for 2 MiB of disk: refused once the header is
// read, before anything installed is touched (the window says how much room is needed).
TEST(InstallFaults, ArchiveLargerThanTheDiskIsRefusedBeforeTheInstallation) {
    std::string why;
    const std::wstring disk = faults::Disk("full", &why);
    if (disk.empty()) GTEST_SKIP() << "no small file system: " << why;
    const std::wstring inst = Installation(disk, L"room");
    const Snap before = faults::Snapshot(inst);
    EXPECT_EQ(RunWorker(L"zeros.7z", inst), kDownloadFailed);
    EXPECT_EQ(Without(Without(faults::Snapshot(inst), L"zk_update.archive"), L"zk_update.download"), before);
    faults::Wipe(inst);
}

TEST(InstallFaults, DiskFillsDuringTheExtraction) {
    std::string why;
    const std::wstring disk = faults::Disk("full", &why);
    if (disk.empty()) GTEST_SKIP() << "no small file system: " << why;
    const std::wstring inst = Installation(disk, L"ex");
    const Snap before = faults::Snapshot(inst);
    // 8 MiB of zeros in an lzma stream, whose header tells no size: only the extraction finds
    // the disk full.
    EXPECT_EQ(RunWorker(L"zeros.lzma", inst), kExtractFailed);
    // Moved-aside files have their names back, nothing half-written stays.
    EXPECT_EQ(Without(Without(faults::Snapshot(inst), L"zk_update.archive"), L"zk_update.download"), before);
    faults::Wipe(inst);
}

TEST(InstallFaults, ReadOnlyInstallationFolder) {
    std::string why;
    const std::wstring ro = faults::Disk("ro", &why);
    if (ro.empty()) GTEST_SKIP() << "no read-only file system: " << why;
    const std::wstring inst = ro + L"\\inst\\";
    const Snap before = faults::Snapshot(inst);
    EXPECT_EQ(RunWorker(L"small.7z", inst), kDownloadFailed);
    EXPECT_EQ(faults::Snapshot(inst), before);
}

// The old copies go even when read-only (the read-only attribute is cleared before the delete).
TEST(InstallFaults, ReadOnlyFileIsReplacedAndItsOldCopyRemoved) {
    const std::wstring inst = Installation(zktest::WinePath(zktest::Env("ZK_TEST_WORK")), L"rofile");
    ASSERT_TRUE(SetFileAttributesW((inst + L"Zorvik.exe").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW((inst + L"data\\a.pak").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(RunWorker(L"small.7z", inst), kFinished);
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"Zorvik.exe"), "new exe");
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"data\\a.pak"), "new pak");
    EXPECT_FALSE(faults::Exists(inst + L"_Zorvik.exe"));
    EXPECT_FALSE(faults::Exists(inst + L"data\\_a.pak"));
    EXPECT_FALSE(faults::Exists(inst + L"_data"));
    EXPECT_FALSE(faults::Exists(inst + L"temp"));
    EXPECT_FALSE(faults::Exists(inst + L"zk_update.archive"));
    faults::Wipe(inst);
}

TEST(InstallFaults, ReadOnlyFolderIsUpdated) {
    const std::wstring inst = Installation(zktest::WinePath(zktest::Env("ZK_TEST_WORK")), L"rofolder");
    ASSERT_TRUE(SetFileAttributesW((inst + L"data").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(RunWorker(L"small.7z", inst), kFinished);
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"Zorvik.exe"), "new exe");
    EXPECT_EQ(zktest::ReadFileBytes(inst + L"data\\a.pak"), "new pak");
    EXPECT_FALSE(faults::Exists(inst + L"_Zorvik.exe"));
    faults::Wipe(inst);
}

TEST(InstallFaults, VersionFileThatIsAFolder) {
    const std::wstring inst = faults::Fresh(zktest::WinePath(zktest::Env("ZK_TEST_WORK")), L"vfolder") + L"\\";
    faults::Put(inst + L"versionConfig.dat\\inner.txt", "1.0.0.0");
    faults::Put(inst + L"Zorvik.exe", "old exe");
    // Not readable as a version: empty, so any manifest calls for an update.
    EXPECT_EQ(ReadInstalledVersion(inst), L"");
    EXPECT_TRUE(NeedsUpdate(ReadInstalledVersion(inst), L"1.0.0.0"));
    // An archive with the file replaces the folder as a whole.
    EXPECT_EQ(RunWorker(L"vfolder.7z", inst), kFinished);
    EXPECT_EQ(ReadInstalledVersion(inst), L"2.0.0.0");
    EXPECT_FALSE(faults::Exists(inst + L"_versionConfig.dat"));
    EXPECT_FALSE(NeedsUpdate(ReadInstalledVersion(inst), L"2.0.0.0"));
    faults::Wipe(inst);
}

TEST(InstallFaults, VersionFileContentsThatAreNoVersion) {
    const std::wstring inst = faults::Fresh(zktest::WinePath(zktest::Env("ZK_TEST_WORK")), L"vbytes") + L"\\";
    const struct {
        const char* name;
        std::string bytes;
        bool update_to_2;  // NeedsUpdate(installed, "2.0.0.0")
    } cases[] = {
        {"bytes the code page leaves undefined", "\x81\x8d\x8f\x90\x9d", true},
        {"invalid UTF-8 around a version", "\xff\xfe" "3.0.0.0", true},
        {"version then binary", std::string("3.0.0.0\x00\xff\xfe", 10), false},
        {"300 digits", std::string(300, '9'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        faults::Put(inst + L"versionConfig.dat", c.bytes);
        const std::wstring v = ReadInstalledVersion(inst);
        EXPECT_LE(v.size(), 260u);
        EXPECT_EQ(NeedsUpdate(v, L"2.0.0.0"), c.update_to_2);
    }
    faults::Wipe(inst);
}

}  // namespace
