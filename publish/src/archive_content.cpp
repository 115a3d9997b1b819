/*
 * Lists a 7z archive, checks its items by their listing alone, and only then extracts them into a
 * temporary folder to be hashed. The listing checks gather their findings before giving up, while
 * a later failure stops at once. The folder goes when the call ends, so callers get hashes and the
 * version file's bytes, not paths into it.
 */
#include "archive_content.h"

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>

#include "sevenzip.h"
#include "texts.h"

namespace fs = std::filesystem;

namespace publish {
namespace {

// A new folder in the system's temporary folder, removed with what it holds.
class TempFolder {
public:
    // path_ stays empty when no folder could be made, and the user must test for that. mkdtemp
    // writes the final name over the X's in pattern.
    TempFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "zorvik-publish-XXXXXX").string();
        if (!ec && mkdtemp(&pattern[0])) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// True when this call added no problem; entries that the caller already had do not count against
// the archive.
bool ItemsAreSound(const std::vector<ArchiveItem>& items, const std::string& name, std::vector<std::string>& problems) {
    const size_t before = problems.size();
    std::map<std::string, std::string> folded, blocks;
    for (const auto& i : items) {
        std::string why;
        if (i.folder) {
            problems.push_back(name + ": holds the folder item \"" + i.path +
                               "\", which would replace that folder with everything players keep in it");
            continue;
        }
        if (!IsWindowsItemPath(i.path, why) || IsBookkeepingName(i.path, why)) {
            problems.push_back(name + ": item \"" + i.path + "\": " + why);
            continue;
        }
        // emplace keeps the first path under a folded name, so the message can name both: "a.txt"
        // after "A.txt" is not inserted.
        auto f = folded.emplace(FoldCase(i.path), i.path);
        if (!f.second) problems.push_back(name + ": items \"" + i.path + "\" and \"" + f.first->second +
                                          "\" are one file on Windows");
        // Items without a block value are not compared, or two of them would count as sharing one.
        if (i.block.empty()) continue;
        auto b = blocks.emplace(i.block, i.path);
        if (!b.second)
            problems.push_back(name + ": items \"" + b.first->second + "\" and \"" + i.path +
                               "\" share a packed block (solid): one cannot be read without decoding the other");
    }
    return problems.size() == before;
}

}  // namespace

bool ReadArchiveContent(const std::string& path, const std::string& name, std::vector<ListedFile>& files,
                        std::string& version_file, bool& has_version, std::vector<std::string>& problems) {
    // Reset up front, so that an early return does not leave results of an earlier call.
    files.clear();
    version_file.clear();
    has_version = false;
    std::error_code ec;
    const std::string archive = fs::absolute(path, ec).string();
    std::vector<ArchiveItem> items;
    std::string error;
    if (!List7z(archive, items, error)) {
        problems.push_back(error);
        return false;
    }
    if (!ItemsAreSound(items, name, problems)) return false;
    TempFolder temp;
    if (temp.path().empty()) {
        problems.push_back("cannot make a temporary folder to read " + name);
        return false;
    }
    if (!Extract7z(archive, temp.path(), error)) {
        problems.push_back(error);
        return false;
    }
    std::vector<std::string> paths;
    for (const auto& i : items) {
        const fs::path p = fs::path(temp.path()) / i.path;
        // symlink_status does not follow links, so a link in the archive is refused even when it
        // points to a plain file.
        if (!fs::is_regular_file(fs::symlink_status(p, ec))) {
            problems.push_back(name + ": item \"" + i.path + "\" does not extract as a plain file");
            return false;
        }
        paths.push_back(i.path);
    }
    if (!HashFiles(temp.path(), paths, files, error)) {
        problems.push_back(error);
        return false;
    }
    for (const auto& i : items) {
        // The whole path is compared, so "data/versionConfig.dat" does not match. At most one item
        // can, because names that fold alike were refused above.
        if (FoldCase(i.path) != "versionconfig.dat") continue;
        has_version = ReadFileBytes((fs::path(temp.path()) / i.path).string(), version_file);
    }
    return true;
}

}  // namespace publish
