#pragma once
// Which bytes of the full package a set of its files needs: the blocks (7z folders) holding them,
// placed by the archive's own numbers. A 7z writes its packed blocks one after another right
// after its 32-byte signature header, in block order, and its headers after them; a package
// whose numbers do not add up to exactly that gives no plan, and the whole package is taken.
#include <cstdint>
#include <string>
#include <vector>

#include "byte_ranges.h"
#include "seven_zip_archive.h"

struct PackagePlan {
    std::vector<uint32_t> items;  // archive indices of the wanted files, ascending
    std::vector<ByteSpan> spans;  // the packed bytes they need, ascending, neighbours joined
    uint64_t packed = 0;          // bytes of their blocks alone
    uint64_t bytes = 0;           // bytes of the spans (the joined gaps included)
};

// Gaps between needed blocks up to this size are fetched with them: a request saved is worth
// more than a few KiB.
inline constexpr uint64_t kJoinSlack = 32u << 10;

// Where each block's packed bytes lie in the package, by block number (see above). False when
// the layout does not place them.
bool PlaceBlocks(const ArchiveLayout& layout, uint64_t packageSize, std::vector<ByteSpan>* blocks);

// wanted: relative paths as the file list has them. False when a wanted file is not a file item
// of the package, is listed twice, or the layout does not place the blocks (see above).
bool PlanPackageItems(const ArchiveLayout& layout, uint64_t packageSize, const std::vector<std::wstring>& wanted,
                      PackagePlan* out);
