#include "disk_names.h"

#include <windows.h>

#include <algorithm>
#include <unordered_set>

#include "fs_helpers.h"
#include "install_names.h"
#include "zkbase/diagnostics.h"
#include "zkbase/entries.h"
#include "zkbase/handles.h"

bool LongNameIs(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    if (path.find_first_of(L"*?") != std::wstring::npos) return false;
    if (!zk::FindHandle(FindFirstFileW(path.c_str(), &fd))) return false;
    const size_t sep = path.find_last_of(L"\\/");
    const std::wstring name = sep == std::wstring::npos ? path : path.substr(sep + 1);
    return PathKey(name) == PathKey(fd.cFileName);
}

bool CrossesReparsePoint(const std::wstring& folder, const std::wstring& relative) {
    for (const auto& parent : ParentPaths(NormalizeRelative(relative))) {
        const DWORD a = GetFileAttributesW((folder + parent).c_str());
        if (a == INVALID_FILE_ATTRIBUTES) return false;  // nothing deeper exists either
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    }
    return false;
}

bool DeleteEntryFile(const std::wstring& path) {
    const zk::EntryKind kind = zk::EntryAt(path);
    if (kind == zk::EntryKind::kNone || kind == zk::EntryKind::kFolder) return true;
    if (!LongNameIs(path)) return true;  // only an alias of another entry answers to this name
    return zk::RemoveEntry(path, true);  // a link as the link, never what it points to
}

bool RenameEntry(const std::wstring& from, const std::wstring& to, unsigned long flags) {
    if (!LongNameIs(from)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return zk::RenameEntry(from, to, flags);  // a link as the link, or not at all
}

bool FlushFolder(const std::wstring& path) {
    const zk::KernelHandle h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h && FlushFileBuffers(h.get());
}

void FlushFoldersHolding(const std::wstring& folder, const std::vector<std::wstring>& relatives) {
    std::vector<std::wstring> parents;
    std::unordered_set<std::wstring> seen;
    for (const auto& r : relatives) {
        const std::wstring parent = ParentFolder(folder + r);
        if (seen.insert(PathKey(parent)).second) parents.push_back(parent);
    }
    std::stable_sort(parents.begin(), parents.end(),
                     [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    for (const auto& p : parents) {
        const DWORD a = GetFileAttributesW(p.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (!FlushFolder(p)) zk::DebugLine(L"install: the folder could not be flushed: " + p);
    }
}
