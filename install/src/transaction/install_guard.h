#pragma once
// What the extraction asks of the installation while it writes: only planned items are placed
// (the version file under its staged name), whatever is still in an item's way is journaled and
// moved aside first, and every written file is noted for the flush before the commit and, with a
// list to end as, digested as it is written.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "extract_guard.h"
#include "flush_queue.h"
#include "install_plan.h"
#include "old_build.h"
#include "update_control.h"
#include "update_journal.h"
#include "write_digest.h"

// The key a written or listed path is checked under: the staged version file is the version
// file of the build.
std::wstring ListKey(const std::wstring& relative);

class InstallGuard final : public ExtractGuard {
public:
    // folder ends with a backslash; plan and journal outlive the guard. hasher (may be null: no
    // digests) outlives every digest the guard hands out. progress (may be empty) gets the
    // extraction's bytes written of the total; it must not throw.
    InstallGuard(std::wstring folder, InstallPlan& plan, Journal& journal, UpdateControl* control, bool staged,
                 DigestHasher* hasher, const OldBuild& old, std::function<void(uint64_t, uint64_t)> progress = {})
        : folder_(std::move(folder)), plan_(plan), journal_(journal), control_(control), staged_(staged),
          hasher_(hasher), old_(old), progress_(std::move(progress)) {}

    bool StopRequested() override;
    std::wstring Place(const std::wstring& itemPath) override;
    uint64_t SizeLimit(const std::wstring& relative) override { return old_.ListedSize(ListKey(relative)); }
    HRESULT MakeRoom(const std::wstring& relative) override;
    void Written(const std::wstring& path) override;
    std::shared_ptr<WriteDigest> NewDigest() override;
    void ItemDone(std::shared_ptr<WriteDigest> digest) override;
    void Extracted(uint64_t done, uint64_t total) noexcept override {
        if (progress_) progress_(done, total);
    }

    // The item placed last: where an extraction that failed stood.
    const std::wstring& LastItem() const { return lastItem_; }
    // The path keys of the files written (relative).
    const std::unordered_set<std::wstring>& WrittenKeys() const { return written_; }
    // The digests of the files written, by list key.
    const std::unordered_map<std::wstring, std::shared_ptr<WriteDigest>>& Digests() const { return digests_; }
    // Puts every written file on disk; *unflushed receives one that did not get there.
    bool FlushWritten(std::wstring* unflushed) { return flush_.FlushAll(folder_, unflushed); }

private:
    std::wstring folder_;
    InstallPlan& plan_;
    Journal& journal_;
    UpdateControl* control_;
    bool staged_;
    DigestHasher* hasher_;
    const OldBuild& old_;
    std::function<void(uint64_t, uint64_t)> progress_;
    std::unordered_map<std::wstring, std::shared_ptr<WriteDigest>> digests_;
    std::unordered_set<std::wstring> written_;
    std::wstring current_;   // the file being written
    std::wstring lastItem_;
    FlushQueue flush_;
};
