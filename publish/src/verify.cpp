// zorvik-publish verify: a published folder checked as launchers in the field will read it.
#include "verify.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "cli.h"
#include "crypto.h"
#include "manifest_check.h"
#include "sevenzip.h"
#include "text_convert.h"
#include "texts.h"

namespace publish {
namespace {

// The archive that DownloadUrl names, in dir: its length, digest and items.
void CheckArchive(const std::string& dir, const UpdateManifest& m, std::vector<std::string>& problems) {
    auto problem = [&](const std::string& p) { problems.push_back(p); };
    const std::string url = WideToUtf8(m.DownloadUrl);
    std::string error;
    // The launcher saves the archive under the last component of the URL's path.
    const std::string::size_type slash = url.rfind('/');
    const std::string name = slash == std::string::npos ? "" : url.substr(slash + 1);
    if (!IsUsableBaseUrl(url, error) || slash <= 8 || !IsPlainFileName(name)) {
        problem("update.json: DownloadUrl \"" + url + "\" is not an https URL ending in a plain file name");
        return;
    }
    const std::string archive = dir + "/" + name;
    std::string actual;
    uint64_t size = 0;
    if (!Sha256OfFile(archive, actual, size)) {
        problem(name + ": missing from " + dir);
        return;
    }
    if (m.Size && size != *m.Size)
        problem(name + ": " + std::to_string(size) + " bytes, the manifest says " + std::to_string(*m.Size));
    if (actual != m.Sha256) problem(name + ": its SHA-256 is " + actual + ", the manifest says " + m.Sha256);
    std::vector<ArchiveItem> items;
    if (!List7z(archive, items, error)) {
        problem(error);
        return;
    }
    for (const auto& i : items) {
        std::string why;
        if (i.folder)
            problem(name + ": holds the folder item \"" + i.path +
                    "\", which would replace that folder with everything players keep in it");
        else if (!IsWindowsItemPath(i.path, why))
            problem(name + ": item \"" + i.path + "\": " + why);
    }
    std::printf("archive   %s: %zu items\n", name.c_str(), items.size());
}

}  // namespace

int Verify(int argc, char** argv) {
    std::map<std::string, std::string> o;
    std::string error;
    if (!ParseOptions(argc, argv, 2, {"--dir", "--public-key", "--backup-key", "--target", "--seen-sequence",
                                      "--retired-key"},
                      o, error))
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
        if (!ParseCount(o["--seen-sequence"], UINT64_MAX, seen)) return Fail("--seen-sequence takes a whole number");
        field.seen_sequence = seen;
    }
    const std::string dir = o["--dir"];
    std::string manifest, signature;
    if (!ReadFileBytes(dir + "/update.json", manifest)) return Fail(dir + "/update.json: cannot be read");
    const bool has_signature = ReadFileBytes(dir + "/update.json.sig", signature);

    std::vector<std::string> problems;
    UpdateManifest m;
    CheckSignedManifest(manifest, has_signature ? &signature : nullptr, field, static_cast<int64_t>(std::time(nullptr)),
                        m, problems);
    const std::string version = WideToUtf8(m.LatestVersion);
    std::string ignored;
    if (m.Code == 0) {
        if (!ParseVersionText(version, ignored, error)) problems.push_back("update.json: LatestVersion: " + error);
        if (!m.Size) problems.push_back("update.json: Data.Size is missing");
        if (m.Sha256.empty()) problems.push_back("update.json: Data.Sha256 is missing");
        CheckArchive(dir, m, problems);
    }
    for (const auto& p : problems) std::fprintf(stderr, "FAILED: %s\n", p.c_str());
    if (!problems.empty()) return 1;
    std::printf("verified  %s: version %s, %s\n", dir.c_str(), version.c_str(), WideToUtf8(m.DownloadUrl).c_str());
    return 0;
}

}  // namespace publish
