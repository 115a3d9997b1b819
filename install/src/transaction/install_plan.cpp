/*
 * Works out which existing items must move aside before an extraction and which paths it will
 * newly create. The constructor gathers the names in use, then NextMoves plans the moves. Stayed
 * amends the plan after a folder failed to move, and MoveFor adds a single move. They share the
 * key sets, so each call sees the moves planned before it.
 */
#include "install_plan.h"

#include <windows.h>

#include "fs_helpers.h"
#include "install_names.h"
#include "move_aside.h"
#include "zkbase/handles.h"

namespace {

// The name as the disk spells it: a failed update gives it back exactly.
std::wstring DiskSpelling(const std::wstring& folder, const std::wstring& name) {
    WIN32_FIND_DATAW fd;
    // Only the last component takes the disk's spelling; the parent stays as given.
    if (!zk::FindHandle(FindFirstFileW((folder + name).c_str(), &fd))) return name;
    size_t sep = name.rfind(L'\\');
    std::wstring parent = sep == std::wstring::npos ? L"" : name.substr(0, sep + 1);
    return parent + fd.cFileName;
}

}  // namespace

InstallPlan::InstallPlan(std::wstring folder, std::vector<std::wstring> items, const std::vector<std::wstring>& reserved)
    : folder_(std::move(folder)) {
    for (const auto& r : reserved) reserved_.insert(PathKey(r));
    for (const auto& item : items) {
        std::wstring name = NormalizeRelative(item);
        std::wstring key = PathKey(name);
        items_.push_back(name);
        keys_.push_back(key);
        if (targetKeys_.insert(key).second) targets_.push_back(name);
        occupied_.insert(key);
        for (const auto& p : ParentPaths(key)) occupied_.insert(p);
    }
    // Needs occupied_ complete, or a "_" name could take the path of a later item.
    moves_ = NextMoves();
    std::unordered_set<std::wstring> seen;
    for (const auto& name : items_) {
        std::vector<std::wstring> paths = ParentPaths(name);
        paths.push_back(name);
        for (const auto& p : paths) {
            std::wstring key = PathKey(p);
            // Planned moves count as done here, so a path still on disk but due to move is listed
            // as created.
            if (seen.insert(key).second && !ExistsAfterMoves(p, key)) created_.push_back(p);
        }
    }
}

bool InstallPlan::MovedAlong(const std::wstring& key) const {
    if (moved_.empty()) return false;
    if (moved_.count(key)) return true;
    for (const auto& p : ParentPaths(key))
        if (moved_.count(p)) return true;
    return false;
}

bool InstallPlan::ExistsAfterMoves(const std::wstring& name, const std::wstring& key) const {
    return !MovedAlong(key) && PathExists(folder_ + name);
}

JournalMove InstallPlan::Plan(const std::wstring& name, const std::wstring& key) {
    std::wstring aside;
    for (size_t n = 1;; ++n) {
        aside = AsideName(name, n);
        std::wstring k = PathKey(aside);
        if (occupied_.count(k) || asides_.count(k) || reserved_.count(k) || PathExists(folder_ + aside)) continue;
        asides_.insert(k);
        break;
    }
    handled_.insert(key);
    moved_.insert(key);
    return {DiskSpelling(folder_, name), aside};
}

std::vector<JournalMove> InstallPlan::NextMoves() {
    std::vector<JournalMove> out;
    for (size_t i = 0; i < items_.size(); ++i) {
        const std::wstring& key = keys_[i];
        // Once "data" is planned, "data\a.txt" goes along with it and gets no move; listed the
        // other way round, each gets its own.
        if (handled_.count(key) || MovedAlong(key)) continue;
        if (!PathExists(folder_ + items_[i])) continue;
        out.push_back(Plan(items_[i], key));
    }
    return out;
}

InstallPlan::Amendment InstallPlan::Stayed(const std::wstring& name) {
    std::wstring key = PathKey(name);
    // The key stays in handled_, so NextMoves passes over the folder itself but can now plan the
    // items below it.
    moved_.erase(key);
    Amendment a;
    a.moves = NextMoves();
    for (const auto& f : created_) {
        std::wstring k = PathKey(f);
        // Checked after NextMoves, so that paths which now move on their own are not reported as
        // kept.
        if (IsSameOrBelow(k, key) && ExistsAfterMoves(f, k)) a.kept.push_back(f);
    }
    return a;
}

bool InstallPlan::IsTarget(const std::wstring& path) const { return targetKeys_.count(PathKey(path)) != 0; }

JournalMove InstallPlan::MoveFor(const std::wstring& name) {
    std::wstring n = NormalizeRelative(name);
    return Plan(n, PathKey(n));
}
