#pragma once
// A published folder's archives and file list checked against the manifest and each other: the
// full package, Data.Files and Data.Deltas, and each delta over its From build.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace publish {

// A file the manifest names by URL, length and digest (Data.Files, an entry of Data.Deltas).
struct NamedFile {
    std::string url;
    uint64_t size = 0;
    std::string sha256;  // lowercase
    std::string from;    // a delta's From
};

struct SignedMembers {
    std::optional<NamedFile> files;
    std::vector<NamedFile> deltas;
};

// Data.Files and Data.Deltas of manifest bytes (absent: none). A member of the wrong shape or a
// document the strict reader refuses (a member given twice) is a finding in problems.
void ReadSignedMembers(const std::string& manifest, SignedMembers& members, std::vector<std::string>& problems);

// The name a launcher saves url under (its last path component), checked to be a plain file name
// under an https URL; "" (with a finding) otherwise.
std::string PublishedName(const std::string& what, const std::string& url, std::vector<std::string>& problems);

// Whether dir/name exists with the given length and SHA-256; findings go to problems.
bool MatchesDigest(const std::string& dir, const std::string& name, uint64_t size, const std::string& sha256,
                   std::vector<std::string>& problems);

// The full package (dir/package), the list and the deltas against the manifest's LatestVersion;
// old_builds: version -> folder of older builds to apply the deltas over. What was checked goes
// to notes, one line each.
void CheckPublication(const std::string& dir, const std::string& package, const std::string& version,
                      const SignedMembers& members, const std::map<std::string, std::string>& old_builds,
                      std::vector<std::string>& problems, std::vector<std::string>& notes);

}  // namespace publish
