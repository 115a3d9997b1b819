/*
 * Cross-checks a folder of published files against what the manifest says of them.
 * ReadSignedMembers turns the manifest text into SignedMembers, which CheckPublication takes: it
 * reads the full package, accepts a file list only if its digest, syntax and version hold, and
 * compares the two. That list is then the reference for the deltas, both item by item and laid
 * over an older build. Findings go to problems and the checks carry on where they can; notes tell
 * what was compared.
 */
#include "publication_check.h"

#include <json/json.h>

#include <memory>
#include <set>

#include "archive_content.h"
#include "crypto.h"
#include "file_list.h"
#include "texts.h"
#include "tree.h"

namespace publish {
namespace {

// {Url, Size, Sha256} as the launcher takes them: a string, a whole number, 64 hex digits.
bool ReadNamedFile(const Json::Value& v, NamedFile& f) {
    // isObject comes first because asking a string or an array for a named member is an error in
    // JsonCpp. An absent member reads as null and fails isString.
    if (!v.isObject() || !v["Url"].isString() || !v["Sha256"].isString()) return false;
    const Json::Value& size = v["Size"];
    // isUInt64 alone would also take a real such as 5.0, so the type is tested as well; a negative
    // integer has intValue but fails isUInt64.
    if ((size.type() != Json::intValue && size.type() != Json::uintValue) || !size.isUInt64()) return false;
    f.url = v["Url"].asString();
    f.size = size.asUInt64();
    f.sha256 = FoldCase(v["Sha256"].asString());
    // Folding has already lowered A-F, so the digest is kept in one spelling. On false, f may be
    // partly filled and must not be used.
    return f.sha256.size() == 64 && f.sha256.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The older build's files with their digests, keyed as Windows sees their paths.
bool HashBuild(const std::string& root, std::map<std::string, ListedFile>& files, std::string& error) {
    // files is assigned only after both steps have succeeded, so on false the caller's map is
    // untouched.
    BuildTree tree;
    if (!ReadBuildTree(root, tree, error)) return false;
    std::vector<std::string> paths;
    for (const auto& f : tree.files) paths.push_back(f.first);
    std::vector<ListedFile> hashed;
    if (!HashFiles(root, paths, hashed, error)) return false;
    files = ByFoldedPath(hashed);
    return true;
}

// A delta's items over its From build, less what the list lacks, must be the list.
void CheckDeltaOverBuild(const std::string& name, const std::string& from, const std::string& old_dir,
                         const std::vector<ListedFile>& items, const std::map<std::string, ListedFile>& listed,
                         std::vector<std::string>& problems, std::vector<std::string>& notes) {
    std::map<std::string, ListedFile> result;
    std::string error;
    if (!HashBuild(old_dir, result, error)) {
        problems.push_back("older build " + from + ": " + error);
        return;
    }
    // An item replaces the older file under the same folded path or is added, as extracting over
    // the build would do.
    for (const auto& i : ByFoldedPath(items)) result[i.first] = i.second;
    size_t dropped = 0;
    for (auto it = result.begin(); it != result.end();) {
        const auto l = listed.find(it->first);
        if (l == listed.end()) {
            // erase hands back the next position, so the loop does not advance here. With a, b, c
            // in the older build, b in the delta and a, b in the list, only c goes and dropped is
            // 1.
            it = result.erase(it);
            ++dropped;
            continue;
        }
        it->second.path = l->second.path;  // a file left in place keeps its old name's case; Windows sees one file
        ++it;
    }
    // What is left to find are listed files that neither the build nor the delta has, and files
    // left in place whose content has changed since.
    const std::string d = Differences(result, listed);
    if (!d.empty()) {
        problems.push_back(name + " over the build " + from + " (" + old_dir + ") does not give the list: " + d);
        return;
    }
    notes.push_back("delta     " + name + " over " + from + " gives the list (" + std::to_string(dropped) +
                    " file(s) of the older build dropped)");
}

}  // namespace

void ReadSignedMembers(const std::string& manifest, SignedMembers& members, std::vector<std::string>& problems) {
    members = SignedMembers();
    Json::CharReaderBuilder b;
    // Without this JsonCpp takes a repeated member silently, and this check could look at a
    // different one of the two than another reader does.
    b["rejectDupKeys"] = true;
    Json::Value root;
    std::string json_error;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    bool parsed = false;
    // JsonCpp returns false for ordinary syntax errors but throws when, for example, nesting
    // passes its stack limit; both end in the same finding.
    try {
        parsed = reader->parse(manifest.data(), manifest.data() + manifest.size(), &root, &json_error);
    } catch (const std::exception& e) {
        json_error = e.what();
    }
    if (!parsed) {
        problems.push_back("update.json: not JSON, or a member given twice (" + json_error + ")");
        return;
    }
    // root is tested first because indexing an array or a string by name throws. A document
    // without a Data object leaves members empty and adds no finding here.
    const Json::Value& data = root.isObject() ? root["Data"] : Json::Value::nullSingleton();
    if (!data.isObject()) return;
    const Json::Value& files = data["Files"];
    if (!files.isNull()) {
        NamedFile f;
        if (ReadNamedFile(files, f)) members.files = f;
        else problems.push_back("update.json: Data.Files is not {\"Url\": string, \"Size\": whole number, \"Sha256\": hex}");
    }
    const Json::Value& deltas = data["Deltas"];
    if (deltas.isNull()) return;
    if (!deltas.isArray()) {
        problems.push_back("update.json: Data.Deltas is not an array");
        return;
    }
    for (const Json::Value& d : deltas) {
        NamedFile f;
        // ReadNamedFile goes first: it refuses a d that is no object, so From is asked of objects
        // only. A bad entry is passed over and those after it are still read.
        if (!ReadNamedFile(d, f) || !d["From"].isString()) {
            problems.push_back("update.json: an entry of Data.Deltas is not {\"From\", \"Url\", \"Size\", \"Sha256\"}");
            continue;
        }
        f.from = d["From"].asString();
        members.deltas.push_back(f);
    }
}

std::string PublishedName(const std::string& what, const std::string& url, std::vector<std::string>& problems) {
    std::string error;
    const std::string::size_type slash = url.rfind('/');
    const std::string name = slash == std::string::npos ? "" : url.substr(slash + 1);
    if (!IsUsableBaseUrl(url, error) || slash <= 8 || !IsPlainFileName(name)) {
        problems.push_back("update.json: " + what + " \"" + url + "\" is not an https URL ending in a plain file name");
        return {};
    }
    return name;
}

bool MatchesDigest(const std::string& dir, const std::string& name, uint64_t size, const std::string& sha256,
                   std::vector<std::string>& problems) {
    std::string actual;
    uint64_t got = 0;
    if (!Sha256OfFile(dir + "/" + name, actual, got)) {
        problems.push_back(name + ": missing from " + dir);
        return false;
    }
    // problems is shared with other checks, so success is judged by its growth from here and not
    // by its being empty. A file wrong in both length and digest gives two findings.
    const size_t before = problems.size();
    if (got != size)
        problems.push_back(name + ": " + std::to_string(got) + " bytes, the manifest says " + std::to_string(size));
    if (actual != sha256) problems.push_back(name + ": its SHA-256 is " + actual + ", the manifest says " + sha256);
    return problems.size() == before;
}

void CheckPublication(const std::string& dir, const std::string& package, const std::string& version,
                      const SignedMembers& members, const std::map<std::string, std::string>& old_builds,
                      std::vector<std::string>& problems, std::vector<std::string>& notes) {
    std::vector<ListedFile> full;
    std::string version_file, error;
    bool has_version = false;
    // Kept for later: package and list are compared only if the package's items were read, while
    // the checks of the list and the deltas go on either way.
    const bool full_read = ReadArchiveContent(dir + "/" + package, package, full, version_file, has_version, problems);
    if (full_read) {
        std::string v;
        if (!has_version)
            problems.push_back(package + ": holds no versionConfig.dat, so launchers would offer it again and again");
        else if (!ParseVersionText(version_file, v, error) || v != version)
            problems.push_back(package + ": its versionConfig.dat does not read " + version + " (LatestVersion)");
        notes.push_back("archive   " + package + ": " + std::to_string(full.size()) + " items");
    }

    std::optional<FileList> list;
    // Names taken so far. The package goes in first, so a list or delta that names it, or a file
    // another entry has named, fails the insert.
    std::set<std::string> names = {package};
    if (members.files) {
        const std::string name = PublishedName("Data.Files.Url", members.files->url, problems);
        std::string bytes;
        FileList l;
        // PublishedName has already reported an empty name, so only the clash gets a finding here.
        if (name.empty() || !names.insert(name).second) {
            if (!name.empty()) problems.push_back("update.json: Data.Files names the package itself");
        } else if (MatchesDigest(dir, name, members.files->size, members.files->sha256, problems)) {
            // list is set only when the digest, the syntax and the version all hold; while it is
            // empty, the comparisons that need it are skipped.
            if (!ReadFileBytes(dir + "/" + name, bytes) || !ParseFileList(bytes, l, error))
                problems.push_back(name + ": " + error);
            else if (l.version != version)
                problems.push_back(name + ": lists version " + l.version + ", LatestVersion is " + version);
            else
                list = l;
        }
        if (list && full_read) {
            const std::string d = Differences(ByFoldedPath(full), ByFoldedPath(list->files));
            if (!d.empty()) problems.push_back(package + " does not match the file list " + name + ": " + d);
            else notes.push_back("file list " + name + ": " + std::to_string(list->files.size()) +
                                 " files, the package item for item");
        }
    } else if (!members.deltas.empty()) {
        notes.push_back("note      Data.Deltas without Data.Files: launchers take the full package");
    }

    const std::map<std::string, ListedFile> listed = list ? ByFoldedPath(list->files) : std::map<std::string, ListedFile>();
    std::set<std::string> froms;
    for (const auto& d : members.deltas) {
        std::string v;
        if (!ParseVersionText(d.from, v, error) || v != d.from || CompareVersions(d.from, version) >= 0) {
            problems.push_back("update.json: Data.Deltas From \"" + d.from + "\" is not a version older than " + version);
            continue;
        }
        // A repeated From is reported, but its archive is still checked.
        if (!froms.insert(d.from).second) problems.push_back("update.json: two entries of Data.Deltas from " + d.from);
        const std::string name = PublishedName("Data.Deltas Url", d.url, problems);
        if (name.empty()) continue;
        if (!names.insert(name).second) {
            problems.push_back("update.json: Data.Deltas from " + d.from + " names " + name + ", named already");
            continue;
        }
        if (!MatchesDigest(dir, name, d.size, d.sha256, problems)) continue;
        std::vector<ListedFile> items;
        // version_file and has_version are mere throwaways here; the package's values were used
        // above. The archive is read even without a list, and then only the comparison is skipped.
        if (!ReadArchiveContent(dir + "/" + name, name, items, version_file, has_version, problems) || !list) continue;
        // Each item is the listed file, so whatever it is applied over, what it writes is the build's.
        for (const auto& i : ByFoldedPath(items)) {
            const auto l = listed.find(i.first);
            // The path is compared exactly although the lookup folds case, so an item "Data/a.txt"
            // for a listed "data/a.txt" is a finding.
            if (l == listed.end() || l->second.path != i.second.path || l->second.size != i.second.size ||
                l->second.sha256 != i.second.sha256)
                problems.push_back(name + ": item \"" + i.second.path + "\" is not the listed file");
        }
        const auto old = old_builds.find(d.from);
        if (old != old_builds.end())
            CheckDeltaOverBuild(name, d.from, old->second, items, listed, problems, notes);
        else
            notes.push_back("delta     " + name + ": from " + d.from + ", not applied (give --old with that build)");
    }
    // froms holds each From that passed the version test, even if its archive failed a later
    // check, so this note is about versions without such an entry.
    for (const auto& o : old_builds)
        if (!froms.count(o.first)) notes.push_back("note      no delta from " + o.first + ": its players take the full package");
}

}  // namespace publish
