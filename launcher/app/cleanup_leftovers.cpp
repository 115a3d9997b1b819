#include "cleanup_leftovers.h"

#include <windows.h>

#include <io.h>

#include "fs_helpers.h"
#include "zkbase/entries.h"

namespace {
const wchar_t kLeftoverFolder[] = L"DEA604F6-ACB2-4777-9BF1-0D118C0B6976";
}

void CleanupLeftovers(std::wstring folder) {
    const std::wstring conf = folder + L"conf";
    // A folder of that name is not ours to remove; a link goes as the link (where the system would
    // follow it, it stays), never what it points to.
    if (_waccess(conf.c_str(), 0) == 0 && zk::EntryAt(conf) != zk::EntryKind::kFolder) zk::RemoveEntry(conf);

    wchar_t temp[260] = {};
    const DWORD len = GetTempPathW(260, temp);
    // Without a temporary folder the name alone would be taken relative to the current folder.
    if (len == 0 || len >= 260) return;
    std::wstring notDeleted;  // dropped: nothing is reported
    RemoveFolderTree(std::wstring(temp) + kLeftoverFolder, notDeleted);
}
