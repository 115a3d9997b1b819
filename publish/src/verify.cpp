// zorvik-publish verify: a published folder checked as launchers in the field will read it.
#include "verify.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "cli.h"
#include "crypto.h"
#include "manifest_check.h"
#include "publication_check.h"
#include "published_state.h"
#include "text_convert.h"
#include "texts.h"

namespace publish {
namespace {

// --old DIR, any number of times: version -> folder.
bool ReadOldBuilds(const std::vector<std::string>& dirs, std::map<std::string, std::string>& builds, std::string& error) {
    // Keys each folder by the version its own versionConfig.dat gives, not by the folder's name. A
    // repeated version is refused because the map could hold only one of the two folders. No --old
    // leaves the map empty and succeeds.
    for (const auto& dir : dirs) {
        std::string version;
        if (!ReadVersionFile(dir + "/versionConfig.dat", version, error)) {
            error = "--old: " + error;
            return false;
        }
        if (!builds.emplace(version, dir).second) {
            error = "--old: two builds of version " + version;
            return false;
        }
    }
    return true;
}

}  // namespace

// Describes the launchers in field from the options, checks the signed manifest against that, then
// the archive it names. Bad options and unreadable input end the run at once through Fail;
// findings about the publication collect in problems, so one run shows them all. Returns 0 only
// when there are none.
int Verify(int argc, char** argv) {
    std::map<std::string, std::string> o;
    std::map<std::string, std::vector<std::string>> lists;
    std::string error;
    if (!ParseOptions(argc, argv, 2, {"--dir", "--public-key", "--backup-key", "--target", "--seen-sequence",
                                      "--retired-key", "--over", "--min-days"},
                      o, error, {"--old"}, &lists))
        return Fail(error + "\n" + kUsage);
    if (!o.count("--dir") || !o.count("--public-key"))
        return Fail(std::string("--dir and --public-key are required\n") + kUsage);
    FieldLaunchers field;
    field.key = o["--public-key"];
    field.backup_key = o.count("--backup-key") ? o["--backup-key"] : "";
    field.target = o.count("--target") ? o["--target"] : kDefaultTarget;
    field.retired_key = o.count("--retired-key") ? o["--retired-key"] : "";
    if (o.count("--seen-sequence")) {
        uint64_t seen = 0;
        // 0 is a value like any other here: seen_sequence stays unset only when the option is
        // absent, and that is what the tests below ask.
        if (!ParseCount(o["--seen-sequence"], UINT64_MAX, seen)) return Fail("--seen-sequence takes a whole number");
        field.seen_sequence = seen;
    }
    // What players hold now is what the folder this publication replaces says.
    if (o.count("--over")) {
        PublishedState over;
        if (!ReadPublishedState(o["--over"], over, error)) return Fail("--over: " + error);
        if (!over.present) return Fail("--over: " + o["--over"] + "/update.json: no manifest published there");
        // --over only fills what the options left open: with --seen-sequence 12 and a replaced
        // folder at 10, 12 stays. The same goes for --retired-key.
        if (!field.seen_sequence) field.seen_sequence = over.sequence;
        if (field.retired_key.empty() && over.retired) field.retired_key = *over.retired;
    }
    if (!field.seen_sequence)
        std::printf("note: no --over or --seen-sequence: the sequence was checked against none players may hold\n");
    // A manifest that expires within days of its publication locks players out soon after.
    uint64_t min_days = 7;
    // The limit also keeps the conversion to seconds below far from overflowing.
    if (o.count("--min-days") && !ParseCount(o["--min-days"], 3650, min_days))
        return Fail("--min-days takes 0 to 3650");
    std::map<std::string, std::string> old_builds;
    if (!ReadOldBuilds(lists["--old"], old_builds, error)) return Fail(error);
    const std::string dir = o["--dir"];
    std::string manifest, signature;
    if (!ReadFileBytes(dir + "/update.json", manifest)) return Fail(dir + "/update.json: cannot be read");
    // A missing signature does not end the run as a missing manifest does. It is passed on as a
    // null pointer, which keeps it apart from a signature file that is there but empty.
    const bool has_signature = ReadFileBytes(dir + "/update.json.sig", signature);

    std::vector<std::string> problems, notes;
    UpdateManifest m;
    CheckSignedManifest(manifest, has_signature ? &signature : nullptr, field, static_cast<int64_t>(std::time(nullptr)),
                        m, problems);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Only an expiry still ahead is measured here. With the default of 7 days the limit is 604800
    // seconds: 6 days and 23 hours left is 601200 and a problem, exactly 7 days is not.
    if (m.Expires && *m.Expires > now && *m.Expires - now < static_cast<int64_t>(min_days) * 86400)
        problems.push_back("update.json: Expires " + UtcText(*m.Expires) + " is less than " + std::to_string(min_days) +
                           " days away (stricter than the launcher: re-sign with a longer --valid-days, or --min-days)");
    const std::string version = WideToUtf8(m.LatestVersion);
    std::string ignored;
    // With any other Code, the version, size, digest and archive are not looked at, and the result
    // rests on the checks above.
    if (m.Code == 0) {
        // Called for its verdict alone; the trimmed version goes to ignored, while version keeps
        // the manifest's own text for the messages and CheckPublication.
        if (!ParseVersionText(version, ignored, error))
            problems.push_back("update.json: LatestVersion: " + error +
                               " (stricter than the launcher, which reads missing numbers as 0)");
        if (!m.Size) problems.push_back("update.json: Data.Size is missing");
        if (m.Sha256.empty()) problems.push_back("update.json: Data.Sha256 is missing");
        // Every member as the launcher read it. The launcher saves the archive under the last
        // component of the URL's path.
        const std::string package =
            PublishedName("DownloadUrl", WideToUtf8(m.DownloadUrl), "launchers download no archive but over https", true,
                          problems);
        // The order matters: Size is dereferenced only once it is known to be present, and the
        // archive's contents are checked only after its size and digest match the manifest.
        if (!package.empty() && m.Size && !m.Sha256.empty() && MatchesDigest(dir, package, *m.Size, m.Sha256, problems))
            CheckPublication(dir, package, version, m, old_builds, problems, notes);
    }
    // Notes are printed even when the check fails; they do not affect the exit code.
    for (const auto& n : notes) std::printf("%s\n", n.c_str());
    for (const auto& p : problems) std::fprintf(stderr, "FAILED: %s\n", p.c_str());
    if (!problems.empty()) return 1;
    std::printf("verified  %s: version %s, %s\n", dir.c_str(), version.c_str(), WideToUtf8(m.DownloadUrl).c_str());
    return 0;
}

}  // namespace publish
