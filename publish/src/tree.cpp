/*
 * Lists a build folder and works out what an update between two builds must carry. ReadBuildTree
 * records relative paths and sizes only; CompareTrees matches them by case-folded name and opens
 * the files through both roots, so the folders must still be in place when it runs. Reading stops
 * at the first problem, while comparing gathers them all.
 */
#include "tree.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "texts.h"

namespace fs = std::filesystem;

namespace publish {
namespace {

// Reads both files in blocks of 64 KiB until both give nothing: 100000 bytes come as 65536, 34464
// and 0. A file that cannot be opened or read counts as different, so it lands among the changed
// files instead of passing as unchanged.
bool SameContent(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> p(1 << 16), q(1 << 16);
    for (;;) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        const auto n = x.gcount();
        if (n != y.gcount() || !std::equal(p.begin(), p.begin() + n, q.begin())) return false;
        if (n == 0) return !x.bad() && !y.bad();
    }
}

// "a/b/c" gives "a/b", then "a", then an empty string, which ends the loops that climb with it.
std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool ReadBuildTree(const std::string& root, BuildTree& tree, std::string& error) {
    tree = BuildTree();
    tree.root = root;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = root + ": not a folder";
        return false;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    // A failure to open the root or to step further is left in ec, ends the loop and is reported
    // after it, so a partly read tree never returns true.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        // Lexically: fs::relative resolves links, and would name a link's target instead of it.
        const std::string rel = e.path().lexically_relative(root).generic_string();
        // symlink_status looks at the link itself; a status that follows links would report its
        // target and let the link through.
        const fs::file_status st = e.symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(st)) {
            error = root + "/" + rel + ": a symbolic link; copy what it points to into the build instead";
            return false;
        }
        if (fs::is_directory(st)) {
            tree.folders.insert(rel);
        } else if (fs::is_regular_file(st)) {
            tree.files[rel] = e.file_size(ec);
            if (ec) break;
        } else {
            error = root + "/" + rel + ": neither a file nor a folder";
            return false;
        }
    }
    if (ec) {
        error = root + ": cannot be read (" + ec.message() + ")";
        return false;
    }
    return true;
}

// Problems are appended to errors and the result is errors.empty(), so the caller must pass an
// empty list. After a failure, changes may be incomplete, since refused paths are skipped.
bool CompareTrees(const BuildTree& old_tree, const BuildTree& new_tree, TreeChanges& changes,
                  std::vector<std::string>& errors) {
    changes = TreeChanges();
    // Windows sees names that differ in case only as one name.
    std::map<std::string, std::string> old_files, old_folders, new_names;
    for (const auto& f : old_tree.files) old_files[FoldCase(f.first)] = f.first;
    for (const auto& d : old_tree.folders) old_folders[FoldCase(d)] = d;
    for (const auto* set : {&new_tree.folders}) {
        for (const auto& d : *set) {
            // emplace keeps the first spelling, which the message then names. Files go into the
            // same map below, so a folder "Data" and a file "data" clash too.
            auto r = new_names.emplace(FoldCase(d), d);
            if (!r.second) errors.push_back("new build: \"" + d + "\" and \"" + r.first->second + "\" differ in case only");
        }
    }
    std::set<std::string> new_parents;
    for (const auto& f : new_tree.files) {
        const std::string& path = f.first;
        std::string why;
        if (!IsWindowsItemPath(path, why)) {
            errors.push_back("new build: \"" + path + "\" cannot be installed on Windows: " + why);
            continue;
        }
        if (IsBookkeepingName(path, why)) {
            errors.push_back("new build: " + why + "; rename it");
            continue;
        }
        auto r = new_names.emplace(FoldCase(path), path);
        if (!r.second) errors.push_back("new build: \"" + path + "\" and \"" + r.first->second + "\" differ in case only");
        // An item naming a folder would replace that folder with everything players keep in it.
        if (old_folders.count(FoldCase(path))) {
            errors.push_back("\"" + path + "\" is a folder in the old build and a file in the new one: an update cannot "
                             "replace a folder without deleting what players keep in it");
            continue;
        }
        // Climbs through every folder above the file: for "a/b/c.dat" it tests "a/b", then "a".
        // new_parents holds those already reported, so a folder with many files gives one error.
        for (std::string p = Parent(path); !p.empty(); p = Parent(p)) {
            if (old_files.count(FoldCase(p)) && !new_parents.count(p)) {
                new_parents.insert(p);
                errors.push_back("\"" + p + "\" is a file in the old build and a folder in the new one: the update "
                                 "could not create the folder");
            }
        }
        // Found by folded name, so a file whose name changed only in case counts as unchanged if
        // its content is the same. Sizes are compared first, which spares reading files that must
        // differ.
        const auto old = old_files.find(FoldCase(path));
        if (old == old_files.end()) {
            changes.added.push_back(path);
        } else if (old_tree.files.at(old->second) != f.second ||
                   !SameContent(old_tree.root + "/" + old->second, new_tree.root + "/" + path)) {
            changes.changed.push_back(path);
        } else {
            ++changes.unchanged;
        }
    }
    // Built from all new files, including those refused above, so that a refused file is not also
    // listed as dropped.
    std::set<std::string> new_files_folded;
    for (const auto& f : new_tree.files) new_files_folded.insert(FoldCase(f.first));
    for (const auto& f : old_tree.files) {
        if (!new_files_folded.count(FoldCase(f.first))) changes.only_old.push_back(f.first);
    }
    // A folder holding no file anywhere below it cannot travel in an archive of file items.
    std::set<std::string> holding;
    for (const auto& f : new_tree.files) {
        for (std::string p = Parent(f.first); !p.empty(); p = Parent(p)) holding.insert(p);
    }
    // Folders the old build already has are left out, as players have them. For a new "a/b" with
    // no files, both "a" and "a/b" are listed.
    for (const auto& d : new_tree.folders) {
        if (!holding.count(d) && !old_folders.count(FoldCase(d))) changes.empty_new_folders.push_back(d);
    }
    return errors.empty();
}

}  // namespace publish
