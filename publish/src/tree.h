#pragma once
// A client build folder as the update sees it, and what changed between two of them.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace publish {

struct BuildTree {
    std::string root;
    std::map<std::string, uint64_t> files;  // relative path ("/" separated) -> size
    std::set<std::string> folders;          // relative paths of every folder below root
};

// Reads a build folder. Symbolic links and special files are refused (error names them).
bool ReadBuildTree(const std::string& root, BuildTree& tree, std::string& error);

struct TreeChanges {
    std::vector<std::string> added;      // in the new build only
    std::vector<std::string> changed;    // in both, with other content
    size_t unchanged = 0;
    std::vector<std::string> only_old;   // files the new build drops
    std::vector<std::string> empty_new_folders;  // new empty folders an archive of files cannot carry
};

// Compares two builds as Windows will see them (names folded for case). Fails with every problem
// in errors when the new build holds names Windows or the launcher cannot take (or keeps for its
// own records), names that differ only in case, or a path that is a file in one build and a folder
// in the other. An empty old tree checks the new build alone.
bool CompareTrees(const BuildTree& old_tree, const BuildTree& new_tree, TreeChanges& changes,
                  std::vector<std::string>& errors);

}  // namespace publish
