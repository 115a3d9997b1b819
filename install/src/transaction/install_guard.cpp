#include "install_guard.h"

#include "disk_names.h"
#include "install_names.h"
#include "move_aside.h"
#include "test_hooks.h"
#include "zkbase/last_error.h"

std::wstring ListKey(const std::wstring& relative) {
    const std::wstring key = PathKey(relative);
    return key == PathKey(kStagedVersionName) ? PathKey(kVersionFileName) : key;
}

bool InstallGuard::StopRequested() { return control_ && control_->StopRequested(); }

std::wstring InstallGuard::Place(const std::wstring& itemPath) {
    std::wstring rel = NormalizeRelative(itemPath);
    lastItem_ = rel;
    if (staged_ && PathKey(rel) == PathKey(kVersionFileName)) return kStagedVersionName;
    return plan_.IsTarget(rel) ? rel : std::wstring();
}

HRESULT InstallGuard::MakeRoom(const std::wstring& relative) {
    std::wstring path = folder_ + relative;
    if (written_.count(PathKey(relative))) {
        // Written earlier in this run (the archive names it twice): nothing old is lost.
        return zk::ResultOf(DeleteEntryFile(path));
    }
    // Something the plan did not expect (a folder whose move failed, say): moved aside too.
    JournalMove move = plan_.MoveFor(relative);
    old_.Journal(journal_, move);
    if (!journal_.Flush()) return E_FAIL;
    if (MoveAside(folder_, move) == MoveResult::kMoved) return S_OK;
    return zk::LastErrorFailure();
}

void InstallGuard::Written(const std::wstring& path) {
    written_.insert(PathKey(path.substr(folder_.size())));
    current_ = path;
}

std::shared_ptr<WriteDigest> InstallGuard::NewDigest() {
    return hasher_ ? std::make_shared<WriteDigest>(hasher_) : nullptr;
}

// The old version goes only once the new one would survive a power cut: every finished file
// is flushed to disk before the commit.
void InstallGuard::ItemDone(std::shared_ptr<WriteDigest> digest) {
    if (!current_.empty()) {
        flush_.Add(current_);
        if (digest) digests_[ListKey(current_.substr(folder_.size()))] = std::move(digest);
    }
    current_.clear();
    InstallStep("extract");
}
