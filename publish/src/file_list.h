#pragma once
// A build's file list (Zorvik-<version>.files.json), the launcher's measure of a complete
// installation: {"Version":"1.0.2.0","Files":[{"Path":"data/a.pak","Size":123,"Sha256":"<hex>"},...]}
// Paths are relative, "/" separated, files only, sorted by their UTF-8 bytes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace publish {

// A file's chunk list (chunk_store.h): its length and SHA-256; size 0 when there is none.
struct ChunkRefOfFile {
    uint64_t size = 0;
    std::string sha256;
};

struct ListedFile {
    std::string path;
    uint64_t size = 0;
    std::string sha256;  // 64 lowercase hex digits
    ChunkRefOfFile chunks;
};

struct FileList {
    std::string version;
    std::vector<ListedFile> files;  // sorted by path
};

// Hashes every file below root named in paths (relative, "/" separated); the result is sorted.
bool HashFiles(const std::string& root, const std::vector<std::string>& paths, std::vector<ListedFile>& files,
               std::string& error);

// The list's bytes as make writes them: UTF-8, no byte-order mark, no white space.
std::string FileListText(const FileList& list);

// Reads a list strictly: no byte-order mark, no duplicate or unknown members, exact types, paths
// launchers can install (no bookkeeping names), sorted, no two differing in case only (as
// FoldCase sees case).
bool ParseFileList(const std::string& bytes, FileList& list, std::string& error);

// A published list as verify reads it: ParseFileList, and the launcher's own reader
// (ParseBuildList, compiled in) must take it too and read the same files from it. error tells
// where the tool is stricter than the launcher.
bool ReadListAsLaunchers(const std::string& bytes, FileList& list, std::string& error);

// Files keyed by their path as Windows sees it (case folded).
std::map<std::string, ListedFile> ByFoldedPath(const std::vector<ListedFile>& files);

// What differs between two sets of files keyed as ByFoldedPath gives ("" when they are equal):
// up to a few named differences, for a message.
std::string Differences(const std::map<std::string, ListedFile>& got, const std::map<std::string, ListedFile>& want);

}  // namespace publish
