#include "arriving_extract.h"

#include <algorithm>

#include "package_plan.h"
#include "zkbase/diagnostics.h"

namespace {

// How long a pass waits for more bytes before it looks again.
const uint32_t kWaitMs = 100;

// The guard of the installation, with the progress of each pass added to the passes before it:
// 7-Zip counts every extraction call from 0.
class PassGuard final : public ExtractGuard {
public:
    PassGuard(ExtractGuard& inner, uint64_t total) : inner_(inner), total_(total) {}
    void NextPass(uint64_t bytes) { base_ += bytes; }

    bool StopRequested() override { return inner_.StopRequested(); }
    std::wstring Place(const std::wstring& itemPath) override { return inner_.Place(itemPath); }
    uint64_t SizeLimit(const std::wstring& relative) override { return inner_.SizeLimit(relative); }
    HRESULT MakeRoom(const std::wstring& relative) override { return inner_.MakeRoom(relative); }
    void Written(const std::wstring& path) override { inner_.Written(path); }
    std::shared_ptr<WriteDigest> NewDigest() override { return inner_.NewDigest(); }
    void ItemDone(std::shared_ptr<WriteDigest> digest) override { inner_.ItemDone(std::move(digest)); }
    void Extracted(uint64_t done, uint64_t) noexcept override {
        inner_.Extracted(std::min(base_ + done, total_), total_);
    }

private:
    ExtractGuard& inner_;
    uint64_t total_;
    uint64_t base_ = 0;
};

}  // namespace

HRESULT ExtractAsArriving(SevenZipExtractor& extractor, const std::wstring& folder, ExtractGuard& guard,
                          const std::vector<uint32_t>* indices, ArrivingArchive& archive) {
    // However it ends, the archive's file is not held open past the extraction.
    struct Closer {
        ArrivingArchive& archive;
        ~Closer() { archive.CloseFile(); }
    } closer{archive};
    ArchiveLayout layout;
    std::vector<ByteSpan> blocks;
    if (!extractor.ReadLayout(&layout) || !PlaceBlocks(layout, archive.Size(), &blocks)) {
        // Nothing tells where an item's bytes lie: the archive whole first.
        zk::DebugLine(L"install: the archive does not place its items: extracted once it is in");
        if (!archive.Whole()) return archive.Stopped() ? E_ABORT : E_FAIL;
        return indices ? extractor.ExtractItems(folder, &guard, *indices) : extractor.ExtractAll(folder, &guard);
    }
    std::vector<uint32_t> left;
    if (indices) {
        left = *indices;
    } else {
        for (uint32_t i = 0; i < layout.items.size(); ++i) left.push_back(i);
    }
    uint64_t total = 0;
    for (uint32_t i : left)
        if (i < layout.items.size()) total += layout.items[i].size;
    PassGuard passes(guard, total);
    uint32_t passCount = 0;
    bool lastLook = false;  // no more bytes will come: what is there now is all
    while (!left.empty()) {
        // The items whose block is in the file now (folders and empty files have none).
        std::vector<uint32_t> ready, later;
        uint64_t readyBytes = 0;
        for (uint32_t i : left) {
            const bool placed = i < layout.items.size() && layout.items[i].hasBlock && layout.items[i].block < blocks.size();
            if (!placed || archive.Has(blocks[layout.items[i].block])) {
                ready.push_back(i);
                if (i < layout.items.size()) readyBytes += layout.items[i].size;
            } else {
                later.push_back(i);
            }
        }
        if (ready.empty()) {
            if (guard.StopRequested()) return E_ABORT;
            if (lastLook) return archive.Stopped() ? E_ABORT : E_FAIL;
            lastLook = !archive.WaitForMore(kWaitMs);
            continue;
        }
        const HRESULT hr = extractor.ExtractItems(folder, &passes, ready);
        if (hr != S_OK) return hr;
        passes.NextPass(readyBytes);
        ++passCount;
        left = std::move(later);
    }
    zk::DebugLine(L"install: the archive's items extracted as they arrived, in " + std::to_wstring(passCount) +
                  L" passes");
    return S_OK;
}
