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
#include <set>
#include <thread>

#include "chunk_store.h"
#include "cli.h"
#include "crypto.h"
#include "file_list.h"
#include "manifest_check.h"
#include "publication_check.h"
#include "published_state.h"
#include "sevenzip.h"
#include "text_convert.h"
#include "texts.h"
#include "tree.h"

namespace fs = std::filesystem;

namespace publish {
namespace {

// Also keeps the sum in ReadFreshness far from overflow: 3650 * 86400 is 315,360,000 seconds.
constexpr uint64_t kMaxValidDays = 3650;

// Binary mode keeps the bytes as they are, which matters because they are hashed or signed. The
// flush brings out errors that buffered output would otherwise hide until the destructor, where
// nobody sees them; a failed open gives false as well.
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
    // Stands when --target is not given. Resign puts the manifest's own target here before it
    // calls ReadFreshness, so re-signing keeps it.
    std::string target = kDefaultTarget;
};

// Fills f from the options: sequence and expires are set anew, while target is replaced only when
// --target is given. What f.target holds on entry is therefore the default, and it is checked like
// a given one.
bool ReadFreshness(std::map<std::string, std::string>& o, uint64_t default_sequence, Freshness& f,
                   std::string& error) {
    f.sequence = default_sequence;
    if (o.count("--sequence") && !ParseCount(o["--sequence"], UINT64_MAX, f.sequence)) {
        error = "--sequence takes a whole number";
        return false;
    }
    uint64_t days = 30;
    // ParseCount gets the upper limit; 0 is refused here, since such a manifest would expire in
    // the second it was made.
    if (o.count("--valid-days") && (!ParseCount(o["--valid-days"], kMaxValidDays, days) || days == 0)) {
        error = "--valid-days takes 1 to " + std::to_string(kMaxValidDays);
        return false;
    }
    // The default of 30 days puts the expiry 2,592,000 seconds after now.
    f.expires = static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(days) * 86400;
    if (o.count("--target")) f.target = o["--target"];
    if (f.target.empty() || f.target.find_first_of(" \t\r\n") != std::string::npos) {
        error = "--target takes a name without spaces, such as zorvik/win/live";
        return false;
    }
    return true;
}

// Overwrites these three members and leaves the rest of data alone, which lets Resign use it on a
// manifest read from disk.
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
    // Signs the manifest string itself, the same bytes that are written below. The public half
    // comes from the same key file, so the check needs no further option.
    if (!SignWithKeyFile(key, manifest, signature, pub, error)) return false;
    if (!WriteFile(staging.path() + "/update.json", manifest) ||
        !WriteFile(staging.path() + "/update.json.sig", signature + "\n")) {
        error = "cannot write into " + staging.path();
        return false;
    }
    // Plays a launcher in the field. Normally its current key is the signing key's public half.
    // When a key is retired, launchers still hold that one as current and the signing key as
    // backup: with --key backup.key --retire K, field.key is K and field.backup_key is the public
    // half of backup.key.
    FieldLaunchers field;
    field.target = target;
    field.key = retired.empty() ? pub : retired;
    if (!retired.empty()) field.backup_key = pub;
    UpdateManifest read;
    std::vector<std::string> problems;
    // The same text as in the .sig file, newline included, so the check sees what a launcher would
    // download.
    const std::string sig_text = signature + "\n";
    CheckSignedManifest(manifest, &sig_text, field, static_cast<int64_t>(std::time(nullptr)), read, problems);
    if (!problems.empty()) {
        error = "the signed manifest fails its own check, nothing published: " + problems.front();
        return false;
    }
    // The manifest and its signature come last because the manifest names the other files: moved
    // earlier, it would point to packages that are not in place yet. files is a copy, so the
    // caller's list does not grow.
    files.push_back("update.json");
    files.push_back("update.json.sig");
    return staging.Commit(files, error);
}

// Labels are padded to nine characters, which lines the items up with the lines ReportMake prints.
void PrintList(const char* label, const std::vector<std::string>& items) {
    for (const auto& i : items) std::printf("%-9s %s\n", label, i.c_str());
}

// An older build that players may hold: its version, how the new build differs, and the delta.
struct OldBuild {
    // Filled in stages: ReadMakeInput sets dir, version and archive_name, CompareBuilds sets
    // changes and files, and Make sets size and sha256 once the delta is packed.
    std::string dir, version, archive_name;
    TreeChanges changes;
    std::vector<std::string> files;  // new or changed, sorted: the delta's items
    uint64_t size = 0;
    std::string sha256;
};

struct MakeInput {
    std::map<std::string, std::string> o;
    std::vector<OldBuild> olds;
    int level = 5;
    chunks::ChunkParams chunking;
    std::string base, version, archive_name, list_name, notes;
    Freshness fresh;
    bool accept_risk = false;  // --accept-lockout-risk
};

bool ReadMakeInput(int argc, char** argv, MakeInput& in, std::string& error) {
    auto& o = in.o;
    in.accept_risk = TakeFlag(argc, argv, kLockoutOption);
    std::map<std::string, std::vector<std::string>> lists;
    if (!ParseOptions(argc, argv, 2, {"--new", "--notes", "--base-url", "--out", "--key", "--key-pass-file",
                                      "--key-pass-env", "--archive", "--level", "--chunk-size", "--sequence", "--valid-days", "--target"},
                      o, error, {"--old"}, &lists)) {
        error += "\n" + std::string(kUsage);
        return false;
    }
    for (const char* required : {"--new", "--notes", "--base-url", "--out"}) {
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
    if (o.count("--chunk-size")) {
        // The average; a quarter of it the least, four times it the most.
        uint64_t avg = 0;
        if (!ParseCount(o["--chunk-size"], chunks::kMaxChunkBytes / 4, avg) || avg < 1024 || (avg & (avg - 1))) {
            error = "--chunk-size takes a power of two from 1024 to " + std::to_string(chunks::kMaxChunkBytes / 4);
            return false;
        }
        in.chunking = {static_cast<uint32_t>(avg / 4), static_cast<uint32_t>(avg), static_cast<uint32_t>(avg * 4)};
    }
    in.base = o["--base-url"];
    if (!IsUsableBaseUrl(in.base, error)) return false;
    while (!in.base.empty() && in.base.back() == '/') in.base.pop_back();
    // By default the publication's second, or one above the folder's published sequence when
    // that is ahead of the clock: it rises with every publication.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    PublishedState published;
    if (!ReadPublishedState(o["--out"], published, error)) return false;
    uint64_t next = static_cast<uint64_t>(now);
    if (published.sequence && *published.sequence >= next) {
        if (*published.sequence == UINT64_MAX && !o.count("--sequence")) {
            error = "the published Data.Sequence cannot rise any more: retire the current key with the backup key "
                    "(resign --retire), which starts the count again";
            return false;
        }
        if (*published.sequence < UINT64_MAX) next = *published.sequence + 1;
    }
    if (!ReadFreshness(o, next, in.fresh, error)) return false;
    if (!CheckNewSequence(in.fresh.sequence, published.sequence, now, Lowering::WithRisk, in.accept_risk, error))
        return false;

    if (!ReadVersionFile(o["--new"] + "/versionConfig.dat", in.version, error)) {
        error = "new build: " + error;
        return false;
    }
    in.archive_name = o.count("--archive") ? o["--archive"] : "Zorvik-" + in.version + ".7z";
    if (!IsPlainFileName(in.archive_name)) {
        error = "--archive: use letters, digits, '.', '_' and '-' only";
        return false;
    }
    in.list_name = "Zorvik-" + in.version + ".files.json";
    // Every output under a name of its own (Windows and many servers fold case).
    std::set<std::string> names = {"update.json", "update.json.sig", FoldCase(in.list_name)};
    if (!names.insert(FoldCase(in.archive_name)).second) {
        error = "--archive: " + in.archive_name + " is the name of another output";
        return false;
    }
    for (const auto& dir : lists["--old"]) {
        OldBuild old;
        old.dir = dir;
        // A delta is offered only over exactly the version it was made against.
        if (!ReadVersionFile(dir + "/versionConfig.dat", old.version, error)) {
            error = "old build: " + error + " (a delta applies over one known version)";
            return false;
        }
        // The launcher never installs a version that is not newer than the installed one.
        if (CompareVersions(in.version, old.version) <= 0) {
            error = "the new build's version " + in.version + " is not newer than the old build's " + old.version +
                    ": launchers at " + old.version + " would never install it";
            return false;
        }
        old.archive_name = "Zorvik-" + old.version + "-to-" + in.version + ".7z";
        if (!names.insert(FoldCase(old.archive_name)).second) {
            error = "--old: " + dir + " makes " + old.archive_name + ", named already (two builds of " + old.version +
                    ", or --archive)";
            return false;
        }
        in.olds.push_back(old);
    }
    return ReadReleaseNotes(o["--notes"], in.notes, error);
}

// Packs the files into archive and checks that 7-Zip stored exactly them, file items only, each
// in a block of its own.
bool PackFiles(const std::string& build, const std::vector<std::string>& files, const std::string& archive, int level,
               std::string& error) {
    if (!Pack7z(fs::absolute(build).string(), files, archive, level, error)) return false;
    std::vector<ArchiveItem> items;
    if (!List7z(archive, items, error)) return false;
    std::vector<std::string> stored;
    std::set<std::string> blocks;
    for (const auto& i : items) {
        if (i.folder) {
            error = "7-Zip stored a folder item \"" + i.path + "\"; no update made";
            return false;
        }
        // A block seen twice means that two files were packed together, and reading one would need
        // the other. Items without a block, as 7z stores empty files, are left out of the test.
        if (!i.block.empty() && !blocks.insert(i.block).second) {
            error = "7-Zip packed two files into one block; no update made";
            return false;
        }
        stored.push_back(i.path);
    }
    // The archive's own item order does not matter; after sorting, one comparison finds missing,
    // extra and repeated items.
    std::sort(stored.begin(), stored.end());
    if (stored != files) {
        error = "7-Zip did not store exactly the files named; no update made";
        return false;
    }
    return true;
}

void ReportOld(const OldBuild& old, const std::string& version, const std::string& out) {
    // The casts fit %llu on platforms where uint64_t is unsigned long.
    std::printf("delta     %s -> %s: %s/%s (%zu files, %llu bytes, sha256 %s)\n", old.version.c_str(), version.c_str(),
                out.c_str(), old.archive_name.c_str(), old.files.size(), static_cast<unsigned long long>(old.size),
                old.sha256.c_str());
    PrintList("  new", old.changes.added);
    PrintList("  changed", old.changes.changed);
    std::printf("  unchanged %zu file(s), not in the delta\n", old.changes.unchanged);
    if (!old.changes.only_old.empty()) {
        std::printf("  dropped by the new build (launchers with the file list remove them; older launchers leave "
                    "them):\n");
        PrintList("  dropped", old.changes.only_old);
    }
}

void ReportMake(const MakeInput& in, const TreeChanges& full, const std::string& out, size_t files, uint64_t size,
                const std::string& sha256, const ChunkPublication& chunked, bool signed_manifest) {
    std::printf("version   %s\n", in.version.c_str());
    std::printf("package   %s/%s (every file: %zu files, %llu bytes, sha256 %s)\n", out.c_str(),
                in.archive_name.c_str(), files, static_cast<unsigned long long>(size), sha256.c_str());
    std::printf("file list %s/%s\n", out.c_str(), in.list_name.c_str());
    std::printf("chunks    %s/%s: %llu chunks (average %u bytes), %llu of them already there; %llu new (%llu bytes) "
                "packed into %llu new pack(s) of %llu bytes (and %llu bytes of new segments), %llu bytes of new "
                "chunk lists\n",
                out.c_str(), kChunkFolder, static_cast<unsigned long long>(chunked.chunks), in.chunking.average,
                static_cast<unsigned long long>(chunked.reused), static_cast<unsigned long long>(chunked.new_chunks),
                static_cast<unsigned long long>(chunked.new_bytes), static_cast<unsigned long long>(chunked.packs),
                static_cast<unsigned long long>(chunked.new_packed), static_cast<unsigned long long>(chunked.segment_bytes),
                static_cast<unsigned long long>(chunked.list_bytes));
    if (!full.empty_new_folders.empty()) {
        std::printf("empty folders of the new build, not carried (the archives hold files only):\n");
        PrintList("  empty", full.empty_new_folders);
    }
    for (const auto& old : in.olds) ReportOld(old, in.version, out);
    std::printf("manifest  %s/update.json (sequence %llu, expires %s, target %s)\n", out.c_str(),
                static_cast<unsigned long long>(in.fresh.sequence), UtcText(in.fresh.expires).c_str(),
                in.fresh.target.c_str());
    if (signed_manifest)
        std::printf("signature %s/update.json.sig\n", out.c_str());
    else
        std::printf("signature none (no --key): launchers built with a key refuse this manifest\n");
}

// Where a published file is and what it is, as the manifest names it.
Json::Value NamedFileJson(const std::string& base, const std::string& name, uint64_t size, const std::string& sha256) {
    Json::Value v(Json::objectValue);
    v["Url"] = base + "/" + name;
    v["Size"] = Json::UInt64(size);
    v["Sha256"] = sha256;
    return v;
}

// Every problem of the new build alone and against each older one; false when there was any.
bool CompareBuilds(const BuildTree& new_tree, TreeChanges& full, std::vector<OldBuild>& olds) {
    std::vector<std::string> problems;
    // Against an empty tree this checks the new build by itself. ReportMake later takes the empty
    // folders from full.
    bool ok = CompareTrees(BuildTree(), new_tree, full, problems);
    for (auto& old : olds) {
        BuildTree old_tree;
        std::string error;
        // An unreadable old build is noted and the loop goes on, so one run shows the problems of
        // all builds.
        if (!ReadBuildTree(old.dir, old_tree, error)) {
            problems.push_back(error);
            ok = false;
            continue;
        }
        std::vector<std::string> against;
        if (!CompareTrees(old_tree, new_tree, old.changes, against)) ok = false;
        // A problem of the new build can turn up again with each older build; the search keeps it
        // to one line.
        for (const auto& p : against)
            if (std::find(problems.begin(), problems.end(), p) == problems.end()) problems.push_back(p);
        // A delta holds the added and the changed files. The two lists joined are not in order
        // (added "b", changed "a" gives b, a), so they are sorted for PackFiles, which refuses an
        // archive whose sorted items differ from this list. Files found only in the old build have
        // nothing to pack; ReportOld names them.
        old.files = old.changes.added;
        old.files.insert(old.files.end(), old.changes.changed.begin(), old.changes.changed.end());
        std::sort(old.files.begin(), old.files.end());
    }
    for (const auto& p : problems) std::fprintf(stderr, "zorvik-publish: %s\n", p.c_str());
    return ok;
}

// What was packed, read back as verify reads it: the package is the list, each delta over its
// older build gives the list. Guards against a packer that stored something else.
bool CheckOwnOutput(const std::string& staging, const std::string& manifest, const MakeInput& in, std::string& error) {
    std::vector<std::string> problems, notes;
    UpdateManifest read;
    if (!InterpretUpdateManifest(manifest, read)) problems.push_back("the launcher reads no update from update.json");
    std::map<std::string, std::string> old_builds;
    for (const auto& old : in.olds) old_builds[old.version] = old.dir;
    const std::string package = PublishedName("DownloadUrl", WideToUtf8(read.DownloadUrl),
                                              "launchers download no archive but over https", true, problems);
    if (problems.empty()) CheckPublication(staging, package, in.version, read, old_builds, problems, notes, false);
    if (problems.empty()) return true;
    error = "the update fails its own check, nothing published: " + problems.front();
    return false;
}

// The names an output folder holds before make writes into it (none when it is new).
std::set<std::string> NamesIn(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// make writes into an existing publication folder: the files of the names it writes are
// replaced, everything else stays (earlier packages and file lists, which launchers that are
// still fetching an earlier publication read, and which later publications build on).
void ReportFolder(const std::string& out, const std::set<std::string>& before, const std::vector<std::string>& written) {
    if (before.empty()) return;
    std::vector<std::string> replaced;
    size_t kept = before.size();
    for (const auto& n : written) {
        if (!before.count(n)) continue;
        replaced.push_back(n);
        --kept;
    }
    std::printf("folder    %s held an earlier publication: %zu file(s) of the same names replaced, %zu other "
                "name(s) kept\n",
                out.c_str(), replaced.size(), kept);
    PrintList("  replaced", replaced);
}

}  // namespace

int Make(int argc, char** argv) {
    MakeInput in;
    std::string error;
    if (!ReadMakeInput(argc, argv, in, error)) return Fail(error);
    auto& o = in.o;
    BuildTree new_tree;
    if (!ReadBuildTree(o["--new"], new_tree, error)) return Fail(error);
    TreeChanges full;
    if (!CompareBuilds(new_tree, full, in.olds)) return Fail("no update made");

    StagingFolder staging(o["--out"]);
    if (!staging.ok()) return Fail("cannot make a staging folder beside " + o["--out"]);
    // The full package: every file, so that it installs the build over any older version.
    std::vector<std::string> all;
    for (const auto& f : new_tree.files) all.push_back(f.first);
    const std::string archive = staging.path() + "/" + in.archive_name;
    std::error_code ec;
    const std::string out = fs::absolute(o["--out"], ec).lexically_normal().string();
    // The chunks the folder's earlier publications lack, and every file's chunk list, cut and
    // packed beside 7-Zip's packing of the full package (neither keeps every core busy alone).
    ChunkPublication chunked;
    std::string chunk_error;
    bool chunks_made = false;
    std::thread chunker([&] {
        try {
            chunks_made = PublishChunks(o["--new"], all, out, staging.path(), in.level, in.chunking, chunked, chunk_error);
            // Read back as verify reads them: every chunk unpacked and hashed, every file whole.
            FileList own;
            own.files = chunked.files;
            std::vector<std::string> problems, notes;
            if (chunks_made) CheckChunks({staging.path(), out}, own, problems, notes);
            if (!problems.empty()) {
                chunks_made = false;
                chunk_error = "the update fails its own check, nothing published: " + problems.front();
            }
        } catch (const std::exception& e) {
            chunk_error = std::string("cannot cut the build into chunks: ") + e.what();
        }
    });
    struct Joiner {
        std::thread& t;
        ~Joiner() {
            if (t.joinable()) t.join();
        }
    } joiner{chunker};
    if (!PackFiles(o["--new"], all, archive, in.level, error)) return Fail(error);
    std::string sha256;
    uint64_t size = 0;
    if (!Sha256OfFile(archive, sha256, size)) return Fail("cannot read back " + archive);
    chunker.join();
    if (!chunks_made) return Fail(chunk_error);
    // Each file as it was cut: its size and SHA-256 with its chunk list.
    FileList list;
    list.version = in.version;
    list.files = chunked.files;
    std::sort(list.files.begin(), list.files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    const std::string list_path = staging.path() + "/" + in.list_name;
    std::string list_sha256;
    uint64_t list_size = 0;
    if (!WriteFile(list_path, FileListText(list)) || !Sha256OfFile(list_path, list_sha256, list_size))
        return Fail("cannot write " + list_path);
    // Packs and chunk lists first: nothing names them until the file list and manifest are there.
    std::vector<std::string> outputs = chunked.outputs;
    outputs.push_back(in.archive_name);
    outputs.push_back(in.list_name);
    for (auto& old : in.olds) {
        const std::string delta = staging.path() + "/" + old.archive_name;
        if (!PackFiles(o["--new"], old.files, delta, in.level, error)) return Fail(old.version + ": " + error);
        if (!Sha256OfFile(delta, old.sha256, old.size)) return Fail("cannot read back " + delta);
        outputs.push_back(old.archive_name);
    }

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
    data["Files"] = NamedFileJson(in.base, in.list_name, list_size, list_sha256);
    if (!in.olds.empty()) {
        Json::Value& deltas = data["Deltas"] = Json::Value(Json::arrayValue);
        for (const auto& old : in.olds) {
            Json::Value d = NamedFileJson(in.base, old.archive_name, old.size, old.sha256);
            d["From"] = old.version;
            deltas.append(d);
        }
    }
    const std::string manifest = ManifestText(root);
    if (!CheckOwnOutput(staging.path(), manifest, in, error)) return Fail(error);

    const std::string sig_path = out + "/update.json.sig";
    const bool keyed = o.count("--key") != 0;
    std::set<std::string> before = NamesIn(out);
    before.erase(kChunkFolder);  // the chunks of every publication: its own line above
    std::vector<std::string> written = outputs;
    written.push_back("update.json");
    if (keyed) {
        if (!PublishSigned(staging, manifest, KeySourceFrom(o), in.fresh.target, "", outputs, error))
            return Fail(error);
    } else {
        if (!WriteFile(staging.path() + "/update.json", manifest)) return Fail("cannot write into " + staging.path());
        outputs.push_back("update.json");
        if (!staging.Commit(outputs, error)) return Fail(error);
        if (fs::remove(sig_path, ec)) std::printf("removed the stale %s (it signed an earlier manifest)\n", sig_path.c_str());
    }
    if (keyed)
        written.push_back("update.json.sig");
    else
        before.erase("update.json.sig");  // said above
    ReportMake(in, full, out, all.size(), size, sha256, chunked, keyed);
    ReportFolder(out, before, written);
    return 0;
}

int Resign(int argc, char** argv) {
    std::map<std::string, std::string> o;
    std::string error;
    const bool accept_risk = TakeFlag(argc, argv, kLockoutOption);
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
    PublishedState published;
    if (!ReadPublishedState(dir, published, error)) return Fail(error);
    const std::string retire = o.count("--retire") ? o["--retire"] : "";
    // The next sequence, never a lower one; a first retirement starts the count again (launchers
    // take its sequence whatever they hold), so it may go back to the clock.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    uint64_t next = static_cast<uint64_t>(now);
    if (published.sequence && *published.sequence >= next) {
        if (*published.sequence < UINT64_MAX) next = *published.sequence + 1;
        else if (retire.empty())
            return Fail("Data.Sequence cannot rise any more: retire the current key with the backup key (--retire), "
                        "which starts the count again");
    }
    Freshness fresh;
    if (data["Target"].isString()) fresh.target = data["Target"].asString();
    if (!ReadFreshness(o, next, fresh, error)) return Fail(error);
    if (!CheckNewSequence(fresh.sequence, published.sequence, now, retire.empty() ? Lowering::Refused : Lowering::Allowed,
                          accept_risk, error))
        return Fail(error);
    SetFreshness(data, fresh);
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
