// zorvik-publish: makes the publisher's key pair, makes a signed update from two client builds,
// and checks a published update the way the launcher will.
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "crypto.h"
#include "sevenzip.h"
#include "texts.h"
#include "tree.h"

namespace fs = std::filesystem;
using namespace publish;

namespace {

const char kUsage[] =
    "usage:\n"
    "  zorvik-publish keygen PRIVATE_KEY_FILE\n"
    "      Makes an Ed25519 key pair. The private key goes to a new file readable by you only;\n"
    "      the public key is printed as the launcher's build setting ZORVIK_MANIFEST_KEY takes it.\n"
    "  zorvik-publish make --old DIR --new DIR --notes FILE --base-url URL --out DIR\n"
    "                      [--key PRIVATE_KEY_FILE] [--archive NAME] [--level 0-9]\n"
    "      Makes an update from two client builds: a 7z archive of the files that are new or\n"
    "      changed in --new, update.json (LatestVersion from --new/versionConfig.dat, the notes'\n"
    "      lines as UpdateContent, DownloadUrl = URL/NAME, Size, Sha256) and, with --key,\n"
    "      update.json.sig. Upload the three to the update server's /update/client/win/ and to URL.\n"
    "  zorvik-publish verify --dir DIR --public-key KEY\n"
    "      Checks a published folder (update.json, update.json.sig, the archive) as the launcher\n"
    "      will: signature, Size, Sha256, version, URL, and that the archive holds files only.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "zorvik-publish: %s\n", message.c_str());
    return 1;
}

// Writes beside the target, then renames: a reader never sees half a file.
bool WriteReplacing(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".writing";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.flush();
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// --name value pairs; false on an unknown or repeated option or a missing value.
bool ParseOptions(int argc, char** argv, int first, const std::vector<std::string>& known,
                  std::map<std::string, std::string>& opts, std::string& error) {
    for (int i = first; i < argc; ++i) {
        const std::string name = argv[i];
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown option " + name;
            return false;
        }
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        if (!opts.emplace(name, argv[++i]).second) {
            error = name + " given twice";
            return false;
        }
    }
    return true;
}

int Keygen(int argc, char** argv) {
    if (argc != 3) return Fail(std::string("keygen takes one argument\n") + kUsage);
    std::string pub, error;
    if (!MakeKeyPair(argv[2], pub, error)) return Fail(error);
    std::fprintf(stderr,
                 "private key written to %s (mode 600): keep it offline, never on the update server.\n"
                 "public key (the launcher's build setting ZORVIK_MANIFEST_KEY):\n",
                 argv[2]);
    std::printf("%s\n", pub.c_str());
    return 0;
}

void PrintList(const char* label, const std::vector<std::string>& items) {
    for (const auto& i : items) std::printf("%-9s %s\n", label, i.c_str());
}

int Make(int argc, char** argv) {
    std::map<std::string, std::string> o;
    std::string error;
    if (!ParseOptions(argc, argv, 2, {"--old", "--new", "--notes", "--base-url", "--out", "--key", "--archive", "--level"},
                      o, error))
        return Fail(error + "\n" + kUsage);
    for (const char* required : {"--old", "--new", "--notes", "--base-url", "--out"}) {
        if (!o.count(required)) return Fail(std::string(required) + " is required\n" + kUsage);
    }
    int level = 5;
    if (o.count("--level")) {
        const std::string& l = o["--level"];
        if (l.size() != 1 || l[0] < '0' || l[0] > '9') return Fail("--level takes 0 to 9");
        level = l[0] - '0';
    }
    std::string base = o["--base-url"];
    if (!IsUsableBaseUrl(base, error)) return Fail(error);
    while (!base.empty() && base.back() == '/') base.pop_back();

    std::string version, old_version;
    if (!ReadVersionFile(o["--new"] + "/versionConfig.dat", version, error)) return Fail("new build: " + error);
    const bool old_has_version = fs::exists(o["--old"] + "/versionConfig.dat");
    if (old_has_version && !ReadVersionFile(o["--old"] + "/versionConfig.dat", old_version, error))
        return Fail("old build: " + error);
    // The launcher never installs a version that is not newer than the installed one.
    if (old_has_version && CompareVersions(version, old_version) <= 0)
        return Fail("the new build's version " + version + " is not newer than the old build's " + old_version +
                    ": launchers at " + old_version + " would never install it");
    const std::string archive_name = o.count("--archive") ? o["--archive"] : "Zorvik-" + version + ".7z";
    if (!IsPlainFileName(archive_name)) return Fail("--archive: use letters, digits, '.', '_' and '-' only");
    std::string notes;
    if (!ReadReleaseNotes(o["--notes"], notes, error)) return Fail(error);

    BuildTree old_tree, new_tree;
    if (!ReadBuildTree(o["--old"], old_tree, error) || !ReadBuildTree(o["--new"], new_tree, error)) return Fail(error);
    TreeChanges changes;
    std::vector<std::string> problems;
    if (!CompareTrees(old_tree, new_tree, changes, problems)) {
        for (const auto& p : problems) std::fprintf(stderr, "zorvik-publish: %s\n", p.c_str());
        return Fail("no update made");
    }

    std::error_code ec;
    fs::create_directories(o["--out"], ec);
    const std::string out = fs::absolute(o["--out"], ec).lexically_normal().string();
    const std::string archive = out + "/" + archive_name;
    const std::string partial = archive + ".partial";
    std::vector<std::string> files = changes.added;
    files.insert(files.end(), changes.changed.begin(), changes.changed.end());
    std::sort(files.begin(), files.end());
    fs::remove(partial, ec);
    if (!Pack7z(fs::absolute(o["--new"]).string(), files, partial, level, error)) {
        fs::remove(partial, ec);
        return Fail(error);
    }
    auto discard = [&](const std::string& why) {
        fs::remove(partial, ec);
        return Fail(why);
    };
    // What 7-Zip stored must be exactly the files meant, and files only.
    std::vector<ArchiveItem> items;
    if (!List7z(partial, items, error)) return discard(error);
    std::vector<std::string> stored;
    for (const auto& i : items) {
        if (i.folder) return discard("7-Zip stored a folder item \"" + i.path + "\"; no update made");
        stored.push_back(i.path);
    }
    std::sort(stored.begin(), stored.end());
    if (stored != files) return discard("7-Zip did not store exactly the changed files; no update made");
    std::string sha256;
    uint64_t size = 0;
    if (!Sha256OfFile(partial, sha256, size)) return discard("cannot read back " + partial);
    if (std::rename(partial.c_str(), archive.c_str()) != 0) return discard("cannot rename " + partial);

    const std::string manifest = "{\n  \"Code\": 0,\n  \"Msg\": \"\",\n  \"Data\": {\n    \"LatestVersion\": " +
                                 JsonString(version) + ",\n    \"UpdateContent\": " + JsonString(notes) +
                                 ",\n    \"DownloadUrl\": " + JsonString(base + "/" + archive_name) +
                                 ",\n    \"Size\": " + std::to_string(size) + ",\n    \"Sha256\": " +
                                 JsonString(sha256) + "\n  }\n}\n";
    std::string signature;
    if (o.count("--key") && !SignWithKeyFile(o["--key"], manifest, signature, error)) return Fail(error);
    if (!WriteReplacing(out + "/update.json", manifest)) return Fail("cannot write " + out + "/update.json");
    const std::string sig_path = out + "/update.json.sig";
    if (!signature.empty()) {
        if (!WriteReplacing(sig_path, signature + "\n")) return Fail("cannot write " + sig_path);
    } else if (fs::remove(sig_path, ec)) {
        std::printf("removed the stale %s (it signed an earlier manifest)\n", sig_path.c_str());
    }

    std::printf("version   %s -> %s\n", old_has_version ? old_version.c_str() : "(none)", version.c_str());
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
    std::printf("archive   %s (%zu files, %llu bytes, sha256 %s)\n", archive.c_str(), files.size(),
                static_cast<unsigned long long>(size), sha256.c_str());
    std::printf("manifest  %s/update.json\n", out.c_str());
    if (!signature.empty())
        std::printf("signature %s\n", sig_path.c_str());
    else
        std::printf("signature none (no --key): launchers built with a key refuse this manifest\n");
    return 0;
}

int Verify(int argc, char** argv) {
    std::map<std::string, std::string> o;
    std::string error;
    if (!ParseOptions(argc, argv, 2, {"--dir", "--public-key"}, o, error)) return Fail(error + "\n" + kUsage);
    if (!o.count("--dir") || !o.count("--public-key")) return Fail(std::string("--dir and --public-key are required\n") + kUsage);
    const std::string dir = o["--dir"];
    std::vector<std::string> problems;
    auto problem = [&](const std::string& p) { problems.push_back(p); };

    std::string manifest, signature;
    if (!ReadFileBytes(dir + "/update.json", manifest)) return Fail(dir + "/update.json: cannot be read");
    if (!ReadFileBytes(dir + "/update.json.sig", signature)) {
        problem("update.json.sig: missing (launchers built with a key refuse the manifest)");
    } else if (!VerifySignature(o["--public-key"], manifest, signature, error)) {
        problem("update.json.sig: " + error);
    } else {
        std::printf("signature good\n");
    }

    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string json_error;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    auto finish = [&] {
        for (const auto& p : problems) std::fprintf(stderr, "FAILED: %s\n", p.c_str());
        return problems.empty() ? 0 : 1;
    };
    if (!reader->parse(manifest.data(), manifest.data() + manifest.size(), &root, &json_error) || !root.isObject()) {
        problem("update.json: not a JSON object");
        return finish();
    }
    const Json::Value& data = root["Data"];
    if (!root["Code"].isInt() || root["Code"].asInt() != 0) problem("update.json: Code is not 0 (no update offered)");
    if (!data.isObject()) {
        problem("update.json: no Data object");
        return finish();
    }
    for (const char* text : {"LatestVersion", "UpdateContent", "DownloadUrl", "Sha256"}) {
        if (!data[text].isString()) problem(std::string("update.json: Data.") + text + " is missing or not a string");
    }
    const std::string version = data["LatestVersion"].isString() ? data["LatestVersion"].asString() : "";
    const std::string url = data["DownloadUrl"].isString() ? data["DownloadUrl"].asString() : "";
    const std::string sha = data["Sha256"].isString() ? FoldCase(data["Sha256"].asString()) : "";
    const bool has_size = (data["Size"].type() == Json::intValue || data["Size"].type() == Json::uintValue) && data["Size"].isUInt64();
    if (!has_size) problem("update.json: Data.Size is missing or not a byte count");
    std::string ignored;
    if (!ParseVersionText(version, ignored, error)) problem("update.json: LatestVersion: " + error);
    // The launcher saves the archive under the last component of the URL's path.
    const std::string::size_type slash = url.rfind('/');
    const std::string name = slash == std::string::npos ? "" : url.substr(slash + 1);
    if (!IsUsableBaseUrl(url, error) || slash <= 8 || !IsPlainFileName(name)) {
        problem("update.json: DownloadUrl \"" + url + "\" is not an https URL ending in a plain file name");
    } else {
        const std::string archive = dir + "/" + name;
        std::string actual;
        uint64_t size = 0;
        if (!Sha256OfFile(archive, actual, size)) {
            problem(name + ": missing from " + dir);
        } else {
            if (has_size && size != data["Size"].asUInt64())
                problem(name + ": " + std::to_string(size) + " bytes, the manifest says " + data["Size"].asString());
            if (actual != sha) problem(name + ": its SHA-256 is " + actual + ", the manifest says " + sha);
            std::vector<ArchiveItem> items;
            if (!List7z(archive, items, error)) {
                problem(error);
            } else {
                for (const auto& i : items) {
                    std::string why;
                    if (i.folder) problem(name + ": holds the folder item \"" + i.path + "\", which would replace that "
                                          "folder with everything players keep in it");
                    else if (!IsWindowsItemPath(i.path, why)) problem(name + ": item \"" + i.path + "\": " + why);
                }
                std::printf("archive   %s: %zu items\n", name.c_str(), items.size());
            }
        }
    }
    if (finish() != 0) return 1;
    std::printf("verified  %s: version %s, %s\n", dir.c_str(), version.c_str(), url.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "keygen") return Keygen(argc, argv);
        if (cmd == "make") return Make(argc, argv);
        if (cmd == "verify") return Verify(argc, argv);
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
