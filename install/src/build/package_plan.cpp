#include "package_plan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "install_names.h"
#include "zkbase/archive_item.h"

namespace {

const uint64_t kSignatureHeader = 32;

}  // namespace

bool PlaceBlocks(const ArchiveLayout& layout, uint64_t packageSize, std::vector<ByteSpan>* blocks) {
    // Every block's packed size comes with its first item; the blocks are numbered from 0.
    std::vector<uint64_t> packs;
    for (const ArchiveItemLayout& item : layout.items) {
        if (!item.hasBlock) continue;
        if (item.block > packs.size()) return false;  // blocks come in order
        if (item.block == packs.size()) {
            if (item.blockPackSize == 0) return false;
            packs.push_back(item.blockPackSize);
        }
    }
    std::vector<ByteSpan> placed;
    uint64_t at = kSignatureHeader, sum = 0;
    for (uint64_t p : packs) {
        if (p > packageSize || at > packageSize - p) return false;
        placed.push_back({at, at + p});
        at += p;
        sum += p;
    }
    if (layout.physicalSize != packageSize || sum + layout.headersSize != packageSize) return false;
    *blocks = std::move(placed);
    return true;
}

bool PlanPackageItems(const ArchiveLayout& layout, uint64_t packageSize, const std::vector<std::wstring>& wanted,
                      PackagePlan* out) {
    std::vector<ByteSpan> placed;
    if (!PlaceBlocks(layout, packageSize, &placed)) return false;

    std::unordered_map<std::wstring, uint32_t> byPath;
    for (uint32_t i = 0; i < layout.items.size(); ++i) {
        const ArchiveItemLayout& item = layout.items[i];
        if (item.folder) continue;
        if (!byPath.emplace(PathKey(NormalizeRelative(zk::ArchiveItemName(item.path))), i).second) return false;
    }
    PackagePlan plan;
    std::unordered_set<uint32_t> blocks;
    for (const std::wstring& w : wanted) {
        auto it = byPath.find(PathKey(w));
        if (it == byPath.end()) return false;
        plan.items.push_back(it->second);
        const ArchiveItemLayout& item = layout.items[it->second];
        if (item.hasBlock)
            blocks.insert(item.block);
        else if (item.size != 0)
            return false;  // bytes nobody placed
    }
    std::sort(plan.items.begin(), plan.items.end());
    for (size_t i = 1; i < plan.items.size(); ++i)
        if (plan.items[i] == plan.items[i - 1]) return false;
    std::vector<ByteSpan> spans;
    for (uint32_t b = 0; b < placed.size(); ++b) {
        if (!blocks.count(b)) continue;
        spans.push_back(placed[b]);
        plan.packed += placed[b].size();
    }
    plan.spans = JoinNear(spans, kJoinSlack);
    for (const ByteSpan& s : plan.spans) plan.bytes += s.size();
    *out = std::move(plan);
    return true;
}
