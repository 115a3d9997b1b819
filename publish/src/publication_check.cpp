/*
 * Compares what a manifest promises with the files in the folder, working from the full package to
 * the file list to the deltas. The list is the reference: once it has matched its digest and
 * version, the package, the chunks and each delta are held against it. Without it, those
 * comparisons are left out, but each archive is still read for its own findings. Problems and
 * notes accumulate in the caller's vectors, and most failures end only the step concerned, so that
 * one run shows as many findings as possible.
 */
#include "publication_check.h"

#include <optional>
#include <set>

#include "archive_content.h"
#include "archive_url.h"
#include "chunk_store.h"
#include "crypto.h"
#include "file_list.h"
#include "install_names.h"
#include "signed_build.h"
#include "text_convert.h"
#include "texts.h"
#include "tree.h"
#include "zkbase/text.h"

namespace publish {
namespace {

// The older build's files with their digests, keyed as Windows sees their paths.
bool HashBuild(const std::string& root, std::map<std::string, ListedFile>& files, std::string& error) {
    // Three steps, each of which can fail with a reason in error: list the tree, hash its files,
    // then key them by folded path so they can be matched with the items of an archive or a list.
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
    // An item replaces the older file with the same folded path or adds a new one. For example,
    // with old files a1, b1 and c1, a delta holding a2 and a list of a2 and b1, the overlay gives
    // a2, b1 and c1; the loop below drops c1, and the rest equals the list.
    for (const auto& i : ByFoldedPath(items)) result[i.first] = i.second;
    size_t dropped = 0;
    // erase returns the next element, so the iterator is advanced by hand only when the entry
    // stays.
    for (auto it = result.begin(); it != result.end();) {
        const auto l = listed.find(it->first);
        if (l == listed.end()) {
            it = result.erase(it);
            ++dropped;
            continue;
        }
        it->second.path = l->second.path;  // a file left in place keeps its old name's case; Windows sees one file
        ++it;
    }
    // After the loop, result holds no path that is not listed, so what can still differ is a
    // listed file that is absent or one with other content.
    const std::string d = Differences(result, listed);
    if (!d.empty()) {
        problems.push_back(name + " over the build " + from + " (" + old_dir + ") does not give the list: " + d);
        return;
    }
    notes.push_back("delta     " + name + " over " + from + " gives the list (" + std::to_string(dropped) +
                    " file(s) of the older build dropped)");
}

}  // namespace

std::string PublishedName(const std::string& what, const std::string& url, const char* without_https,
                          bool saved_under_its_name, std::vector<std::string>& problems) {
    // Text that is not valid UTF-8 becomes an empty string and goes on to the https test as such.
    const std::wstring wide = zk::WideFromUtf8(url).value_or(L"");
    if (!IsHttpsUrl(wide)) {
        problems.push_back("update.json: " + what + " \"" + url + "\" is not https: " + without_https);
        return {};
    }
    if (saved_under_its_name) {
        // As the launcher derives and checks the name before it downloads anything.
        const std::wstring name = ArchiveNameFromUrl(wide);
        // Both names are compared through PathKey, so the match is on folded names and not on
        // exact spelling.
        bool own = false;
        for (const auto& kept : BookkeepingNames()) own = own || PathKey(name) == PathKey(kept);
        if (name.empty() || own) {
            problems.push_back("update.json: " + what + " \"" + url + "\": launchers refuse the name it ends in");
            return {};
        }
    }
    std::string error;
    const std::string::size_type slash = url.rfind('/');
    const std::string name = slash == std::string::npos ? "" : url.substr(slash + 1);
    // The scheme and its two slashes fill positions 0 to 7, so a last slash at 8 or lower leaves
    // no host before the file name. With a one-letter host it stands at 9 and passes.
    if (!IsUsableBaseUrl(url, error) || slash <= 8 || !IsPlainFileName(name) || IsBookkeepingName(name, error)) {
        problems.push_back("update.json: " + what + " \"" + url + "\" does not end in a plain file name after a host "
                           "(stricter than the launcher: letters, digits, '.', '_', '-', not a name the launcher keeps, "
                           "and the tool finds the file in the folder by it)");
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
    // Only findings added from here on decide the result, whatever problems held before. Length
    // and digest are both tested, so a file wrong in both gives two findings.
    const size_t before = problems.size();
    if (got != size)
        problems.push_back(name + ": " + std::to_string(got) + " bytes, the manifest says " + std::to_string(size));
    if (actual != sha256) problems.push_back(name + ": its SHA-256 is " + actual + ", the manifest says " + sha256);
    return problems.size() == before;
}

void CheckPublication(const std::string& dir, const std::string& package, const std::string& version,
                      const UpdateManifest& manifest, const std::map<std::string, std::string>& old_builds,
                      std::vector<std::string>& problems, std::vector<std::string>& notes,
                      bool check_chunks) {
    std::vector<ListedFile> full;
    std::string version_file, error;
    bool has_version = false;
    // When the archive cannot be read, the version check and the later comparison with the file
    // list are skipped; the list and the deltas are still checked.
    const bool full_read = ReadArchiveContent(dir + "/" + package, package, full, version_file, has_version, problems);
    if (full_read) {
        std::string v;
        if (!has_version)
            problems.push_back(package + ": holds no versionConfig.dat, so launchers would offer it again and again");
        else if (!ParseVersionText(version_file, v, error) || v != version)
            problems.push_back(package + ": its versionConfig.dat does not read " + version + " (LatestVersion)");
        notes.push_back("archive   " + package + ": " + std::to_string(full.size()) + " items");
    }

    // Set only once the list has passed its size limit, digest, parsing and version check; later
    // steps treat an empty value as "nothing to compare with".
    std::optional<FileList> list;
    // Each published name may serve one purpose. The package is entered first, then the list and
    // the deltas as they are reached, and a failed insert reveals a name used twice.
    std::set<std::string> names = {package};
    if (manifest.Files) {
        const ManifestFile& files = *manifest.Files;
        const std::string name =
            PublishedName("Data.Files.Url", WideToUtf8(files.Url), "launchers fetch no list then, and no update", false,
                          problems);
        std::string bytes;
        FileList l;
        // The size stated in the manifest is tested first, so a list the launchers would not fetch
        // is neither hashed nor parsed.
        if (files.Size > kMaxBuildListBytes) {
            problems.push_back("update.json: Data.Files.Size is " + std::to_string(files.Size) +
                               ": launchers fetch no list of more than " + std::to_string(kMaxBuildListBytes) +
                               " bytes, and no update");
        } else if (name.empty() || !names.insert(name).second) {
            // An empty name already has its finding from PublishedName, so only a name taken
            // before is reported here.
            if (!name.empty()) problems.push_back("update.json: Data.Files names the package itself");
        } else if (MatchesDigest(dir, name, files.Size, files.Sha256, problems)) {
            if (!ReadFileBytes(dir + "/" + name, bytes)) problems.push_back(name + ": cannot be read");
            else if (!ReadListAsLaunchers(bytes, l, error)) problems.push_back(name + ": " + error);
            else if (l.version != version)
                problems.push_back(name + ": lists version " + l.version + ", LatestVersion is " + version);
            else
                list = l;
        }
        if (list && full_read) {
            // Both sides are keyed by folded path, so the order of items in the archive does not
            // matter.
            const std::string d = Differences(ByFoldedPath(full), ByFoldedPath(list->files));
            if (!d.empty()) problems.push_back(package + " does not match the file list " + name + ": " + d);
            else notes.push_back("file list " + name + ": " + std::to_string(list->files.size()) +
                                 " files, the package item for item");
        }
        if (list && check_chunks) CheckChunks({dir}, *list, problems, notes);
    } else if (!manifest.Deltas.empty()) {
        notes.push_back("note      Data.Deltas without Data.Files: launchers take the full package");
    }

    const std::map<std::string, ListedFile> listed = list ? ByFoldedPath(list->files) : std::map<std::string, ListedFile>();
    std::set<std::string> froms;
    for (const ManifestDelta& d : manifest.Deltas) {
        const std::string from = WideToUtf8(d.From);
        std::string v;
        // The text must come out of parsing unchanged and be strictly older: for LatestVersion
        // 1.2.0, a From of 1.2.0 compares as 0 and is refused.
        if (!ParseVersionText(from, v, error) || v != from || CompareVersions(from, version) >= 0) {
            problems.push_back("update.json: Data.Deltas From \"" + from + "\" is not a version older than " + version +
                               " (stricter than the launcher, which takes a delta only over exactly that text, white "
                               "space aside)");
            continue;
        }
        // A repeated From is reported, but its archive is still checked like the others.
        if (!froms.insert(from).second)
            problems.push_back("update.json: two entries of Data.Deltas from " + from +
                               " (stricter than the launcher, which takes the first)");
        const std::string name =
            PublishedName("Data.Deltas Url", WideToUtf8(d.Archive.Url),
                          "stricter than the launcher, which skips that delta and takes the full package", false,
                          problems);
        if (name.empty()) continue;
        if (!names.insert(name).second) {
            problems.push_back("update.json: Data.Deltas from " + from + " names " + name + ", named already");
            continue;
        }
        if (!MatchesDigest(dir, name, d.Archive.Size, d.Archive.Sha256, problems)) continue;
        std::vector<ListedFile> items;
        // The archive is read before the list is tested, so its own findings appear even when
        // there is no list to compare the items with. The version outputs are filled again here
        // but not used for a delta.
        if (!ReadArchiveContent(dir + "/" + name, name, items, version_file, has_version, problems) || !list) continue;
        // Each item is the listed file, so whatever it is applied over, what it writes is the build's.
        for (const auto& i : ByFoldedPath(items)) {
            // The lookup ignores differences that folding removes, but the paths are then compared
            // exactly, so an item spelled in another case than the list is a finding.
            const auto l = listed.find(i.first);
            if (l == listed.end() || l->second.path != i.second.path || l->second.size != i.second.size ||
                l->second.sha256 != i.second.sha256)
                problems.push_back(name + ": item \"" + i.second.path + "\" is not the listed file");
        }
        const auto old = old_builds.find(from);
        if (old != old_builds.end())
            CheckDeltaOverBuild(name, from, old->second, items, listed, problems, notes);
        else
            notes.push_back("delta     " + name + ": from " + from + ", not applied (give --old with that build)");
    }
    // A From counts as covered once its version text is accepted, even if its archive then failed
    // a check, so this note is about missing entries and not broken ones.
    for (const auto& o : old_builds)
        if (!froms.count(o.first)) notes.push_back("note      no delta from " + o.first + ": its players take the full package");
}

}  // namespace publish
