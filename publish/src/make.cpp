// zorvik-publish make and resign: a signed manifest (and for make the archive) written to a
// staging folder, checked as the launcher reads it, and only then moved into place.
#include "make.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cli.h"
#include "crypto.h"
#include "manifest_check.h"
#include "sevenzip.h"
#include "texts.h"
#include "tree.h"

namespace fs = std::filesystem;

namespace publish {
namespace {

constexpr uint64_t kMaxValidDays = 3650;

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.flush();
    return static_cast<bool>(out);
}

std::string ManifestText(const Json::Value& root) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "  ";
    w["emitUTF8"] = true;
    return Json::writeString(w, root) + "\n";
}

// Freshness of a publication: --sequence, --valid-days, --target.
struct Freshness {
    uint64_t sequence = 0;
    int64_t expires = 0;
    std::string target = kDefaultTarget;
};

bool ReadFreshness(std::map<std::string, std::string>& o, uint64_t default_sequence, Freshness& f,
                   std::string& error) {
    f.sequence = default_sequence;
    if (o.count("--sequence") && !ParseCount(o["--sequence"], UINT64_MAX, f.sequence)) {
        error = "--sequence takes a whole number";
        return false;
    }
    uint64_t days = 30;
    if (o.count("--valid-days") && (!ParseCount(o["--valid-days"], kMaxValidDays, days) || days == 0)) {
        error = "--valid-days takes 1 to " + std::to_string(kMaxValidDays);
        return false;
    }
    f.expires = static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(days) * 86400;
    if (o.count("--target")) f.target = o["--target"];
    if (f.target.empty() || f.target.find_first_of(" \t\r\n") != std::string::npos) {
        error = "--target takes a name without spaces, such as zorvik/win/live";
        return false;
    }
    return true;
}

void SetFreshness(Json::Value& data, const Freshness& f) {
    data["Sequence"] = Json::UInt64(f.sequence);
    data["Expires"] = UtcText(f.expires);
    data["Target"] = f.target;
}

// Signs the manifest, writes it and its signature into the staging folder, checks both as the
// launcher will (the retired key, when given, is the current key the backup key retires), and
// moves first the files named, then the manifest and its signature into place.
bool PublishSigned(StagingFolder& staging, const std::string& manifest, const KeySource& key,
                   const std::string& target, const std::string& retired, std::vector<std::string> files,
                   std::string& error) {
    std::string signature, pub;
    if (!SignWithKeyFile(key, manifest, signature, pub, error)) return false;
    if (!WriteFile(staging.path() + "/update.json", manifest) ||
        !WriteFile(staging.path() + "/update.json.sig", signature + "\n")) {
        error = "cannot write into " + staging.path();
        return false;
    }
    FieldLaunchers field;
    field.target = target;
    field.key = retired.empty() ? pub : retired;
    if (!retired.empty()) field.backup_key = pub;
    UpdateManifest read;
    std::vector<std::string> problems;
    const std::string sig_text = signature + "\n";
    CheckSignedManifest(manifest, &sig_text, field, static_cast<int64_t>(std::time(nullptr)), read, problems);
    if (!problems.empty()) {
        error = "the signed manifest fails its own check, nothing published: " + problems.front();
        return false;
    }
    files.push_back("update.json");
    files.push_back("update.json.sig");
    return staging.Commit(files, error);
}

void PrintList(const char* label, const std::vector<std::string>& items) {
    for (const auto& i : items) std::printf("%-9s %s\n", label, i.c_str());
}

struct MakeInput {
    std::map<std::string, std::string> o;
    int level = 5;
    std::string base, version, old_version, archive_name, notes;
    bool old_has_version = false;
    Freshness fresh;
};

bool ReadMakeInput(int argc, char** argv, MakeInput& in, std::string& error) {
    auto& o = in.o;
    if (!ParseOptions(argc, argv, 2, {"--old", "--new", "--notes", "--base-url", "--out", "--key", "--key-pass-file",
                                      "--key-pass-env", "--archive", "--level", "--sequence", "--valid-days", "--target"},
                      o, error)) {
        error += "\n" + std::string(kUsage);
        return false;
    }
    for (const char* required : {"--old", "--new", "--notes", "--base-url", "--out"}) {
        if (!o.count(required)) {
            error = std::string(required) + " is required\n" + kUsage;
            return false;
        }
    }
    if (o.count("--level")) {
        const std::string& l = o["--level"];
        if (l.size() != 1 || l[0] < '0' || l[0] > '9') {
            error = "--level takes 0 to 9";
            return false;
        }
        in.level = l[0] - '0';
    }
    in.base = o["--base-url"];
    if (!IsUsableBaseUrl(in.base, error)) return false;
    while (!in.base.empty() && in.base.back() == '/') in.base.pop_back();
    // By default the publication's second: it rises with every publication.
    if (!ReadFreshness(o, static_cast<uint64_t>(std::time(nullptr)), in.fresh, error)) return false;

    if (!ReadVersionFile(o["--new"] + "/versionConfig.dat", in.version, error)) {
        error = "new build: " + error;
        return false;
    }
    in.old_has_version = fs::exists(o["--old"] + "/versionConfig.dat");
    if (in.old_has_version && !ReadVersionFile(o["--old"] + "/versionConfig.dat", in.old_version, error)) {
        error = "old build: " + error;
        return false;
    }
    // The launcher never installs a version that is not newer than the installed one.
    if (in.old_has_version && CompareVersions(in.version, in.old_version) <= 0) {
        error = "the new build's version " + in.version + " is not newer than the old build's " + in.old_version +
                ": launchers at " + in.old_version + " would never install it";
        return false;
    }
    in.archive_name = o.count("--archive") ? o["--archive"] : "Zorvik-" + in.version + ".7z";
    if (!IsPlainFileName(in.archive_name)) {
        error = "--archive: use letters, digits, '.', '_' and '-' only";
        return false;
    }
    return ReadReleaseNotes(o["--notes"], in.notes, error);
}

// Packs the changed files into archive and checks that 7-Zip stored exactly them, files only.
bool PackChanged(const std::string& new_build, const std::vector<std::string>& files, const std::string& archive,
                 int level, std::string& error) {
    if (!Pack7z(fs::absolute(new_build).string(), files, archive, level, error)) return false;
    std::vector<ArchiveItem> items;
    if (!List7z(archive, items, error)) return false;
    std::vector<std::string> stored;
    for (const auto& i : items) {
        if (i.folder) {
            error = "7-Zip stored a folder item \"" + i.path + "\"; no update made";
            return false;
        }
        stored.push_back(i.path);
    }
    std::sort(stored.begin(), stored.end());
    if (stored != files) {
        error = "7-Zip did not store exactly the changed files; no update made";
        return false;
    }
    return true;
}

void ReportMake(const MakeInput& in, const TreeChanges& changes, const std::string& out, size_t files, uint64_t size,
                const std::string& sha256, bool signed_manifest) {
    std::printf("version   %s -> %s\n", in.old_has_version ? in.old_version.c_str() : "(none)", in.version.c_str());
    PrintList("new", changes.added);
    PrintList("changed", changes.changed);
    std::printf("unchanged %zu file(s), not in the archive\n", changes.unchanged);
    if (!changes.only_old.empty()) {
        std::printf("only in the old build: an update archive cannot remove files, so these stay on players' "
                    "machines:\n");
        PrintList("  old", changes.only_old);
    }
    if (!changes.empty_new_folders.empty()) {
        std::printf("empty folders of the new build, not carried (the archive holds files only):\n");
        PrintList("  empty", changes.empty_new_folders);
    }
    std::printf("archive   %s/%s (%zu files, %llu bytes, sha256 %s)\n", out.c_str(), in.archive_name.c_str(), files,
                static_cast<unsigned long long>(size), sha256.c_str());
    std::printf("manifest  %s/update.json (sequence %llu, expires %s, target %s)\n", out.c_str(),
                static_cast<unsigned long long>(in.fresh.sequence), UtcText(in.fresh.expires).c_str(),
                in.fresh.target.c_str());
    if (signed_manifest)
        std::printf("signature %s/update.json.sig\n", out.c_str());
    else
        std::printf("signature none (no --key): launchers built with a key refuse this manifest\n");
}

}  // namespace

int Make(int argc, char** argv) {
    MakeInput in;
    std::string error;
    if (!ReadMakeInput(argc, argv, in, error)) return Fail(error);
    auto& o = in.o;
    BuildTree old_tree, new_tree;
    if (!ReadBuildTree(o["--old"], old_tree, error) || !ReadBuildTree(o["--new"], new_tree, error)) return Fail(error);
    TreeChanges changes;
    std::vector<std::string> problems;
    if (!CompareTrees(old_tree, new_tree, changes, problems)) {
        for (const auto& p : problems) std::fprintf(stderr, "zorvik-publish: %s\n", p.c_str());
        return Fail("no update made");
    }

    StagingFolder staging(o["--out"]);
    if (!staging.ok()) return Fail("cannot make a staging folder beside " + o["--out"]);
    std::vector<std::string> files = changes.added;
    files.insert(files.end(), changes.changed.begin(), changes.changed.end());
    std::sort(files.begin(), files.end());
    const std::string archive = staging.path() + "/" + in.archive_name;
    if (!PackChanged(o["--new"], files, archive, in.level, error)) return Fail(error);
    std::string sha256;
    uint64_t size = 0;
    if (!Sha256OfFile(archive, sha256, size)) return Fail("cannot read back " + archive);

    Json::Value root(Json::objectValue);
    root["Code"] = 0;
    root["Msg"] = "";
    Json::Value& data = root["Data"];
    data["LatestVersion"] = in.version;
    data["UpdateContent"] = in.notes;
    data["DownloadUrl"] = in.base + "/" + in.archive_name;
    data["Size"] = Json::UInt64(size);
    data["Sha256"] = sha256;
    SetFreshness(data, in.fresh);
    const std::string manifest = ManifestText(root);

    std::error_code ec;
    const std::string out = fs::absolute(o["--out"], ec).lexically_normal().string();
    const std::string sig_path = out + "/update.json.sig";
    const bool keyed = o.count("--key") != 0;
    if (keyed) {
        if (!PublishSigned(staging, manifest, KeySourceFrom(o), in.fresh.target, "", {in.archive_name}, error))
            return Fail(error);
    } else {
        if (!WriteFile(staging.path() + "/update.json", manifest)) return Fail("cannot write into " + staging.path());
        if (!staging.Commit({in.archive_name, "update.json"}, error)) return Fail(error);
        if (fs::remove(sig_path, ec)) std::printf("removed the stale %s (it signed an earlier manifest)\n", sig_path.c_str());
    }
    ReportMake(in, changes, out, files.size(), size, sha256, keyed);
    return 0;
}

int Resign(int argc, char** argv) {
    std::map<std::string, std::string> o;
    std::string error;
    if (!ParseOptions(argc, argv, 2, {"--dir", "--key", "--key-pass-file", "--key-pass-env", "--sequence",
                                      "--valid-days", "--target", "--retire"},
                      o, error))
        return Fail(error + "\n" + kUsage);
    if (!o.count("--dir") || !o.count("--key")) return Fail(std::string("--dir and --key are required\n") + kUsage);
    const std::string dir = o["--dir"];
    std::string bytes;
    if (!ReadFileBytes(dir + "/update.json", bytes)) return Fail(dir + "/update.json: cannot be read");
    Json::Value root;
    Json::CharReaderBuilder b;
    b["rejectDupKeys"] = true;
    std::string json_error;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &json_error) || !root.isObject() ||
        !root["Data"].isObject())
        return Fail(dir + "/update.json: not a manifest with a Data object (" + json_error + ")");
    Json::Value& data = root["Data"];
    uint64_t next = static_cast<uint64_t>(std::time(nullptr));
    if (data["Sequence"].isUInt64() && data["Sequence"].asUInt64() >= next) {
        if (data["Sequence"].asUInt64() == UINT64_MAX) return Fail("Data.Sequence cannot rise any more");
        next = data["Sequence"].asUInt64() + 1;
    }
    Freshness fresh;
    if (data["Target"].isString()) fresh.target = data["Target"].asString();
    if (!ReadFreshness(o, next, fresh, error)) return Fail(error);
    SetFreshness(data, fresh);
    const std::string retire = o.count("--retire") ? o["--retire"] : "";
    if (!retire.empty()) data["RetireKey"] = retire;
    const std::string manifest = ManifestText(root);

    StagingFolder staging(dir);
    if (!staging.ok()) return Fail("cannot make a staging folder in " + dir);
    if (!PublishSigned(staging, manifest, KeySourceFrom(o), fresh.target, retire, {}, error)) return Fail(error);
    std::printf("manifest  %s/update.json re-signed: sequence %llu, expires %s, target %s%s\n", dir.c_str(),
                static_cast<unsigned long long>(fresh.sequence), UtcText(fresh.expires).c_str(), fresh.target.c_str(),
                retire.empty() ? "" : (", retires " + retire).c_str());
    return 0;
}

}  // namespace publish
