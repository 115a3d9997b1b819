#include "old_build.h"

#include "build_index.h"
#include "disk_names.h"
#include "install_names.h"
#include "install_transaction.h"
#include "item_path.h"
#include "write_digest.h"
#include "zkbase/diagnostics.h"
#include "zkbase/entries.h"

OldBuild::OldBuild(std::wstring folder, const BuildList* build, const BuildList* installed)
    : folder_(std::move(folder)), build_(build), installed_(installed) {
    if (build_)
        for (const BuildFile& f : build_->files) listedSizes_[PathKey(f.path)] = f.size;
    if (installed_)
        for (const BuildFile& f : installed_->files) installedKeys_.insert(PathKey(f.path));
}

std::vector<std::wstring> OldBuild::Dropped(const std::vector<std::wstring>& items,
                                            const std::vector<IndexEntry>& index) const {
    if (!build_ || !installed_) return {};
    std::unordered_set<std::wstring> keep;
    for (const auto& f : build_->files) keep.insert(PathKey(f.path));
    for (const auto& i : items) keep.insert(PathKey(i));
    std::unordered_map<std::wstring, const IndexEntry*> known;
    for (const IndexEntry& e : index) known[PathKey(e.path)] = &e;
    std::vector<std::wstring> out;
    for (const BuildFile& f : installed_->files) {
        const std::wstring path = NormalizeRelative(f.path);
        const std::wstring key = PathKey(path);
        IndexEntry now{path, 0, 0, ""};
        if (keep.count(key) || !IsConfinedItemPath(path) || IsBookkeepingName(path) ||
            CrossesReparsePoint(folder_, path) || !LongNameIs(folder_ + path) ||
            zk::EntryAt(folder_ + path) != zk::EntryKind::kFile || !ReadFileIdentity(folder_ + path, &now) ||
            now.size != f.size)
            continue;
        auto cached = known.find(key);
        uint64_t size = 0;
        const std::string sha = cached != known.end() && SameFile(*cached->second, now)
                                    ? cached->second->sha256
                                    : Sha256OfFile(folder_ + path, &size);
        if (sha == f.sha256) out.push_back(path);
    }
    return out;
}

bool OldBuild::IsPlayers(const std::wstring& name) const {
    if (!build_) return false;
    const std::wstring key = PathKey(name);
    if (key == PathKey(kVersionFileName) || !listedSizes_.count(key)) return false;
    if (zk::EntryAt(folder_ + name) == zk::EntryKind::kFolder) return true;
    return installed_ && !installedKeys_.count(key);
}

void OldBuild::Journal(::Journal& journal, const JournalMove& move) const {
    journal.Move(move);
    if (!IsPlayers(move.name)) return;
    journal.Saved(move.aside);
    zk::DebugLine(L"install: the player's " + move.name + L" is kept beside it as " + move.aside);
}

uint64_t OldBuild::ListedSize(const std::wstring& key) const {
    auto listed = listedSizes_.find(key);
    return listed == listedSizes_.end() ? UINT64_MAX : listed->second;
}
