#include "package_update.h"

#include <atomic>
#include <memory>
#include <thread>

#include "archive_url.h"
#include "arriving_archive.h"
#include "install_transaction.h"
#include "package_copy.h"
#include "package_plan.h"
#include "seven_zip_archive.h"
#include "zkbase/diagnostics.h"

namespace {

std::wstring Count(uint64_t n) { return std::to_wstring(n); }

enum class Planned {
    kReady,    // the plan of the needed parts is made
    kUnfit,    // no plan of its parts, or they are most of it: the whole package serves better
};

// The package's headers and the plan for the needed files.
Planned PlanNeeded(const std::shared_ptr<PackageCopy>& source, const BuildSelection& selection, PackagePlan* plan) {
    PackageCopy& copy = *source;
    SevenZipArchive archive;
    archive.SetArchivePath(copy.Path());
    archive.SetArchiveSource(source);
    ArchiveLayout layout;
    std::vector<std::wstring> wanted;
    for (const BuildFile& f : selection.needed) wanted.push_back(f.path);
    // Only a 7z places its files' parts; the reader of no other format is tried on the server.
    if (!archive.ReadLayout(&layout) ||
        !PlanPackageItems(layout, copy.Size(), wanted, plan)) {
        zk::DebugLine(L"install: the package gives no plan of its parts: the whole package");
        return Planned::kUnfit;
    }
    if (static_cast<double>(plan->bytes) > kMostOfThePackage * static_cast<double>(copy.Size())) {
        zk::DebugLine(L"install: the needed parts are most of the package (" + Count(plan->bytes) + L" of " +
                      Count(copy.Size()) + L" bytes): the whole package");
        return Planned::kUnfit;
    }
    return Planned::kReady;
}

// What the installation reading the copy while its parts arrive needs to know: the parts on disk.
std::vector<ByteSpan> MissingOf(const ByteRangeSet& present, uint64_t size) { return present.Missing(ByteSpan{0, size}); }

}  // namespace

PackageUpdateResult InstallFromPackage(const std::wstring& folder, const std::wstring& url,
                                       const ExpectedArchive& expected, const BuildList& build, const BuildList* installedBuild,
                                       const BuildSelection& selection, BindCallback& sink, UpdateControl* control,
                                       const std::function<bool()>& begin, const SignedBuildRecord* record,
                                       UpdateResult* failure) {
    if (!expected.Size || *expected.Size == 0 || expected.Sha256.empty()) return PackageUpdateResult::kNotDone;
    auto copy = std::make_shared<PackageCopy>(folder, url, *expected.Size, expected.Sha256);
    copy->UseMirrors(MirrorUrls(url, url, expected.Mirrors));
    std::vector<std::wstring> only;
    for (const BuildFile& f : selection.needed) only.push_back(f.path);
    PackagePlan plan;
    UpdateResult installed;
    PackageCopy::FetchResult fetched = PackageCopy::FetchResult::kChanged;
    bool failedOnItsOwn = false;  // the fetch failed before anyone gave it up
    // A package replaced on the server since the copy began is of no use: once more, afresh.
    for (int round = 0; round < 2 && fetched == PackageCopy::FetchResult::kChanged; ++round) {
        if (round > 0) copy->Discard();
        if (!copy->Open()) return PackageUpdateResult::kNotDone;  // nothing is left on disk
        if (PlanNeeded(copy, selection, &plan) != Planned::kReady) {
            copy->Discard();
            return PackageUpdateResult::kNotDone;
        }
        // The installation begins with the fetch of the parts, reading each item as its part
        // arrives; a quit from here on takes it back.
        if (!begin()) return PackageUpdateResult::kStopped;
        auto arriving = std::make_shared<ArrivingArchive>(copy->Path(), copy->Size(),
                                                          [control] { return control && control->StopRequested(); });
        arriving->Missing(MissingOf(copy->Present(), copy->Size()));
        copy->Observe([&arriving, size = copy->Size()](const ByteRangeSet& present) {
            arriving->Missing(MissingOf(present, size));
        }, [&arriving] { return arriving->Stopped(); }, arriving->StopEvent());
        InstallProgress progress(sink.Window());
        std::atomic<bool> fetching{true};
        std::atomic<uint64_t> written{0}, total{0};
        std::thread fetch([&] {
            fetched = copy->Fetch(plan.spans, [&sink](uint64_t done, uint64_t all) { ProgressBridge(&sink, done, all); });
            failedOnItsOwn = fetched == PackageCopy::FetchResult::kFailed && !arriving->Stopped();
            arriving->End(fetched == PackageCopy::FetchResult::kDone);
            fetching.store(false);
            // The bar starts again from 0 and goes at once to what is written already.
            progress.Report(0, 1);
            if (total.load()) progress.Report(written.load(), total.load());
        });
        const ArrivalJoiner joiner(fetch, *arriving);
        bool mismatch = false;
        InstallOptions options;
        options.progress = [&](uint64_t w, uint64_t t) {
            written.store(w);
            total.store(t);
            if (!fetching.load()) progress.Report(w, t);
        };
        options.control = control;
        options.build = &build;
        options.buildMismatch = &mismatch;
        options.arriving = arriving;
        options.only = &only;
        options.measured = &selection.measured;
        options.record = record;
        options.installed = installedBuild;
        installed = InstallArchive(folder, copy->Path(), options);
        if (!installed.ok()) arriving->Abandon();
        fetch.join();
        copy->Observe(nullptr, nullptr);
    }
    const FetchStats fetchedStats = copy->Stats();
    zk::DebugLine(L"install: " + Count(selection.needed.size()) + L" of " + Count(build.files.size()) +
                  L" files from the package by ranges: " + Count(fetchedStats.bytes) + L" bytes in " +
                  Count(fetchedStats.requests) + L" requests over " + Count(fetchedStats.connections) +
                  L" connections");
    if (installed.ok()) return PackageUpdateResult::kInstalled;
    if (control && control->StopRequested()) return PackageUpdateResult::kStopped;
    if (installed.step == UpdateStep::kMove) {
        if (failure) *failure = installed;
        return PackageUpdateResult::kMoveFailed;
    }
    // The server failed on the way (the installation then lacked its parts): what is on disk
    // stays for the next run.
    if (failedOnItsOwn) return PackageUpdateResult::kNotDone;
    ReportFailure(installed);
    // Whatever went wrong, these bytes are not trusted again (the commit removed them otherwise).
    copy->Discard();
    return PackageUpdateResult::kNotDone;
}
