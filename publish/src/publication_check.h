#pragma once
// A published folder's archives and file list checked against the manifest and each other: the
// full package, Data.Files and Data.Deltas, and each delta over its From build.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "update_manifest.h"

namespace publish {

// The file name that url ends in (its last path component), checked to be a plain file name under
// an https URL; "" (with a finding) otherwise. without_https: what launchers do with an URL that
// is not https, for the finding; saved_under_its_name: launchers check that name as the archive's
// (DownloadUrl), which the tool does first by their own rules.
std::string PublishedName(const std::string& what, const std::string& url, const char* without_https,
                          bool saved_under_its_name, std::vector<std::string>& problems);

// Whether dir/name exists with the given length and SHA-256; findings go to problems.
bool MatchesDigest(const std::string& dir, const std::string& name, uint64_t size, const std::string& sha256,
                   std::vector<std::string>& problems);

// The full package (dir/package), the list and the deltas against the manifest's LatestVersion
// (version), with Data.Files and Data.Deltas as the launcher read them (manifest); old_builds:
// version -> folder of older builds to apply the deltas over. What was checked goes to notes,
// one line each. check_chunks: the files' chunk lists, segments and chunks as well (make checks
// them itself, beside 7-Zip's packing).
void CheckPublication(const std::string& dir, const std::string& package, const std::string& version,
                      const UpdateManifest& manifest, const std::map<std::string, std::string>& old_builds,
                      std::vector<std::string>& problems, std::vector<std::string>& notes,
                      bool check_chunks = true);

}  // namespace publish
