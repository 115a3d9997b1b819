#pragma once
// 7-Zip's own packer (7zz, Debian package 7zip), run without a shell.
#include <cstdint>
#include <string>
#include <vector>

namespace publish {

// Packs the listed files (paths relative to root, "/" separated) into a new 7z archive at
// archive (absolute path; must not exist). Only file items are stored, each in a block of its
// own (non-solid), so that one item can be read without decoding the others. level: 7-Zip's -mx.
bool Pack7z(const std::string& root, const std::vector<std::string>& files, const std::string& archive, int level,
            std::string& error);

struct ArchiveItem {
    std::string path;
    bool folder = false;
    uint64_t size = 0;
    std::string block;  // the packed block holding its data; empty for an empty file
};

// The items of an archive as 7-Zip lists them; false when 7-Zip cannot open it.
bool List7z(const std::string& archive, std::vector<ArchiveItem>& items, std::string& error);

// Extracts every item of archive into the existing folder dest.
bool Extract7z(const std::string& archive, const std::string& dest, std::string& error);

}  // namespace publish
