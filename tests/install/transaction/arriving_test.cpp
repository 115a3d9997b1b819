// The installation of an archive while it is still arriving: the test plays the download,
// writing the archive's bytes into the installation's archive file in the order it chooses and
// telling the source what is there. Items are in place before the last byte; nothing commits
// before the archive is whole and checked; a restart, a failed download or a quit on the way
// leaves the installation as it was, and the partial archive for the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "arriving_archive.h"
#include "install_names.h"
#include "install_test_util.h"
#include "install_transaction.h"
#include "seven_zip_archive.h"
#include "update_control.h"
#include "zkbase/files.h"

using namespace insttest;

namespace {

using Files = std::map<std::wstring, std::string>;

// The test's download: the archive's bytes go into the file span by span.
class Arrival {
public:
    Arrival(const std::wstring& path, const std::string& bytes, UpdateControl* control)
        : bytes_(bytes),
          source_(std::make_shared<ArrivingArchive>(path, bytes.size(),
                                                    [control] { return control && control->StopRequested(); })) {
        file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(bytes.size());
        EXPECT_TRUE(file_ && SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get()));
    }

    void Give(uint64_t begin, uint64_t end) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(begin);
        DWORD wrote = 0;
        ASSERT_TRUE(WriteFile(file_.get(), bytes_.data() + begin, static_cast<DWORD>(end - begin), &wrote, &at));
        given_.Add({begin, end});
        source_->Missing(given_.Missing(ByteSpan{0, bytes_.size()}));
    }
    // The signature header and the headers at the end: what the reader needs to list the items.
    void GiveHeaders() {
        Give(0, 32);
        Give(bytes_.size() - (64u << 10), bytes_.size());
    }
    void GiveAll() { Give(0, bytes_.size()); }
    // The download's handle goes before it tells its end.
    void Close() { file_.reset(); }

    std::shared_ptr<ArrivingArchive> Source() const { return source_; }

private:
    const std::string& bytes_;
    std::shared_ptr<ArrivingArchive> source_;
    zk::KernelHandle file_;
    ByteRangeSet given_;
};

struct Scene {
    std::wstring inst;
    std::string archive;
    Files tree;  // the update's files, relative
    Files folders;
    Files before;
};

Scene Prepare(const wchar_t* name) {
    Scene s;
    s.inst = FreshFolder(name) + L"\\";
    Put(s.inst + L"versionConfig.dat", "1.0.0.0");
    Put(s.inst + L"data\\p00.bin", "old p00");
    Put(s.inst + L"Zorvik.exe", "old exe");
    s.before = Snapshot(s.inst);
    s.archive = zktest::ReadFileBytes(Archives() + L"arriving.7z");
    for (const auto& f : Snapshot(Archives() + L"arriving\\"))
        (f.second == "<dir>" ? s.folders : s.tree)[f.first] = f.second;
    return s;
}

// How many of the update's files are in place with their new bytes.
size_t InPlace(const Scene& s) {
    size_t n = 0;
    for (const auto& f : s.tree)
        if (f.first != L"versionConfig.dat" && zktest::ReadFileBytes(s.inst + f.first) == f.second && !f.second.empty())
            ++n;
    return n;
}

// Waits up to 10 s for a condition.
template <class Pred>
bool Eventually(Pred pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        Sleep(20);
    }
    return pred();
}

std::future<UpdateResult> StartInstall(const Scene& s, const std::shared_ptr<ArrivingArchive>& source,
                                       UpdateControl* control) {
    return std::async(std::launch::async, [&s, source, control] {
        InstallOptions options;
        options.control = control;
        options.arriving = source;
        return InstallArchive(s.inst, s.inst + kArchiveName, options);
    });
}

Files WithoutArchive(Files f) {
    f.erase(kArchiveName);
    return f;
}

}  // namespace

// Half the archive there: its items in that half are in place already, the version file is not;
// all of it there but not yet checked: still no commit; checked: the update, the archive gone.
TEST(ArrivingInstall, ItemsGoInAsTheirBytesArriveAndTheCommitWaitsForTheCheck) {
    const Scene s = Prepare(L"arriving_ok");
    UpdateControl control;
    ASSERT_TRUE(control.BeginInstall());
    Arrival arrival(s.inst + kArchiveName, s.archive, &control);
    std::future<UpdateResult> result = StartInstall(s, arrival.Source(), &control);
    arrival.GiveHeaders();
    arrival.Give(32, s.archive.size() / 2);
    EXPECT_TRUE(Eventually([&] { return InPlace(s) >= 3; })) << InPlace(s);
    EXPECT_LT(InPlace(s), s.tree.size() - 2);
    EXPECT_NE(zktest::ReadFileBytes(s.inst + L"versionConfig.dat"), "2.0.0.0");
    arrival.GiveAll();
    EXPECT_TRUE(Eventually([&] { return InPlace(s) == s.tree.size() - 2; }));  // all but the version, the empty file
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_NE(zktest::ReadFileBytes(s.inst + L"versionConfig.dat"), "2.0.0.0");
    arrival.Close();
    arrival.Source()->End(true);
    const UpdateResult r = result.get();
    EXPECT_TRUE(r.ok()) << r.code;
    Files expected = s.tree;
    expected.insert(s.folders.begin(), s.folders.end());
    expected[L"Zorvik.exe"] = "old exe";
    EXPECT_EQ(Snapshot(s.inst), expected);
}

// Every way the arrival can end before the archive is whole and checked, once some items are in
// place: the installation as it was, the bytes on disk kept for the next run.
TEST(ArrivingInstall, AnEndBeforeTheWholeArchiveTakesTheInstallationBack) {
    enum class End { kRestarted, kFailed, kQuit, kRestartedAfterAll };
    const struct {
        const char* name;
        End end;
    } cases[] = {
        {"the download starts again from byte 0", End::kRestarted},
        {"the download fails", End::kFailed},
        {"the player leaves", End::kQuit},
        {"every byte there, then a start from 0 (the check failed)", End::kRestartedAfterAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = Prepare(L"arriving_end");
        UpdateControl control;
        ASSERT_TRUE(control.BeginInstall());
        Arrival arrival(s.inst + kArchiveName, s.archive, &control);
        std::future<UpdateResult> result = StartInstall(s, arrival.Source(), &control);
        arrival.GiveHeaders();
        arrival.Give(32, c.end == End::kRestartedAfterAll ? s.archive.size() : s.archive.size() / 2);
        EXPECT_TRUE(Eventually([&] { return InPlace(s) >= 3; }));
        switch (c.end) {
        case End::kRestarted:
        case End::kRestartedAfterAll: arrival.Source()->Restarting(); break;
        case End::kFailed: arrival.Source()->End(false); break;
        case End::kQuit: control.RequestStop(); break;
        }
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const UpdateResult r = result.get();
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(WithoutArchive(Snapshot(s.inst)), s.before);
        EXPECT_TRUE(zk::PlainFileSize(s.inst + kArchiveName) == uint64_t{s.archive.size()});
    }
}
