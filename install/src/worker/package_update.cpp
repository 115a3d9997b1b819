#include "package_update.h"

#include <memory>

#include "archive_url.h"
#include "install_transaction.h"
#include "package_copy.h"
#include "package_plan.h"
#include "seven_zip_archive.h"
#include "zkbase/diagnostics.h"

namespace {

std::wstring Count(uint64_t n) { return std::to_wstring(n); }

enum class Fetched {
    kReady,    // the needed parts are on disk
    kChanged,  // the server's package is another one now
    kUnfit,    // no plan of its parts, or they are most of it: the whole package serves better
    kFailed,   // the server failed on the way: what is on disk stays for the next run
};

// The package's headers, the plan for the needed files, and their parts on disk.
Fetched FetchNeeded(const std::shared_ptr<PackageCopy>& source, const BuildSelection& selection, BindCallback& sink,
                    PackagePlan* plan) {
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
        return Fetched::kUnfit;
    }
    if (static_cast<double>(plan->bytes) > kMostOfThePackage * static_cast<double>(copy.Size())) {
        zk::DebugLine(L"install: the needed parts are most of the package (" + Count(plan->bytes) + L" of " +
                      Count(copy.Size()) + L" bytes): the whole package");
        return Fetched::kUnfit;
    }
    switch (copy.Fetch(plan->spans, [&sink](uint64_t done, uint64_t total) { ProgressBridge(&sink, done, total); })) {
    case PackageCopy::FetchResult::kDone: return Fetched::kReady;
    case PackageCopy::FetchResult::kChanged: return Fetched::kChanged;
    case PackageCopy::FetchResult::kFailed: return Fetched::kFailed;
    }
    return Fetched::kFailed;
}

}  // namespace

PackageUpdateResult InstallFromPackage(const std::wstring& folder, const std::wstring& url,
                                       const ExpectedArchive& expected, const BuildList& build, const BuildList* installedBuild,
                                       const BuildSelection& selection, BindCallback& sink, UpdateControl* control,
                                       const std::function<bool()>& begin, const SignedBuildRecord* record,
                                       UpdateResult* failure) {
    if (!expected.Size || *expected.Size == 0 || expected.Sha256.empty()) return PackageUpdateResult::kNotDone;
    auto copy = std::make_shared<PackageCopy>(folder, url, *expected.Size, expected.Sha256);
    copy->UseMirrors(MirrorUrls(url, url, expected.Mirrors));
    PackagePlan plan;
    // A package replaced on the server since the copy began is of no use: once more, afresh.
    Fetched fetched = Fetched::kChanged;
    for (int round = 0; round < 2 && fetched == Fetched::kChanged; ++round) {
        if (round > 0) copy->Discard();
        fetched = copy->Open() ? FetchNeeded(copy, selection, sink, &plan) : Fetched::kFailed;
    }
    if (fetched != Fetched::kReady) {
        // A network failure keeps what is on disk for the next run; anything else goes.
        if (fetched != Fetched::kFailed) copy->Discard();
        return PackageUpdateResult::kNotDone;
    }
    const FetchStats fetchedStats = copy->Stats();
    zk::DebugLine(L"install: " + Count(selection.needed.size()) + L" of " + Count(build.files.size()) +
                  L" files from the package by ranges: " + Count(fetchedStats.bytes) + L" bytes in " +
                  Count(fetchedStats.requests) + L" requests over " + Count(fetchedStats.connections) +
                  L" connections");
    if (!begin()) return PackageUpdateResult::kStopped;

    std::vector<std::wstring> only;
    for (const BuildFile& f : selection.needed) only.push_back(f.path);
    bool mismatch = false;
    InstallProgress progress(sink.Window());
    progress.Report(0, 1);
    InstallOptions options;
    options.progress = [&progress](uint64_t written, uint64_t total) { progress.Report(written, total); };
    options.control = control;
    options.build = &build;
    options.buildMismatch = &mismatch;
    options.source = copy;
    options.only = &only;
    options.measured = &selection.measured;
    options.record = record;
    options.installed = installedBuild;
    const UpdateResult installed = InstallArchive(folder, copy->Path(), options);
    if (copy->Stats().onDemand > fetchedStats.onDemand)
        zk::DebugLine(L"install: the reader asked for parts the plan did not name: " +
                      Count(copy->Stats().onDemand - fetchedStats.onDemand));
    if (installed.ok()) return PackageUpdateResult::kInstalled;
    if (installed.step == UpdateStep::kMove) {
        if (failure) *failure = installed;
        return PackageUpdateResult::kMoveFailed;
    }
    ReportFailure(installed);
    // Whatever went wrong, these bytes are not trusted again (the commit removed them otherwise).
    copy->Discard();
    if (control && control->StopRequested()) return PackageUpdateResult::kStopped;
    return PackageUpdateResult::kNotDone;
}
