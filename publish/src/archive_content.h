#pragma once
// What a published archive installs: its items checked as launchers will take them, and hashed.
#include <string>
#include <vector>

#include "file_list.h"

namespace publish {

// Reads the archive at path (name: how findings call it). Each finding goes to problems: an item
// that is a folder, a path launchers cannot install or keep for their own records, two names
// Windows sees as one, two items in one packed block (a solid archive: no item can be read
// without the others). When the items are sound, extracts them into a temporary folder and gives
// each one's size and SHA-256 (sorted), and the bytes of a top-level versionConfig.dat (any case)
// in version_file (empty when there is none, has_version false). False when it gave no files.
bool ReadArchiveContent(const std::string& path, const std::string& name, std::vector<ListedFile>& files,
                        std::string& version_file, bool& has_version, std::vector<std::string>& problems);

}  // namespace publish
