#include "leftover_list.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "disk_names.h"
#include "fs_helpers.h"
#include "install_names.h"
#include "install_transaction.h"
#include "item_path.h"
#include "zkbase/diagnostics.h"
#include "zkbase/files.h"

namespace {

// A list is a few names; anything much larger is not one of ours.
constexpr uint64_t kMaxListBytes = 1u << 20;

std::vector<std::wstring> SplitNames(const std::wstring& text) {
    std::vector<std::wstring> out;
    size_t start = 0;
    for (size_t bar; (bar = text.find(L'|', start)) != std::wstring::npos; start = bar + 1)
        out.push_back(text.substr(start, bar - start));
    out.push_back(text.substr(start));
    return out;
}

// A name the launcher may have written: inside the folder, no bookkeeping name, with a
// component (the moved-aside copy, or something below it) that starts with "_".
bool IsOwnCopyName(const std::wstring& folder, const std::wstring& name) {
    if (!IsConfinedItemPath(name) || IsBookkeepingName(name) || CrossesReparsePoint(folder, name)) return false;
    const std::wstring n = NormalizeRelative(name);
    for (size_t start = 0;;) {
        if (n.size() > start + 1 && n[start] == L'_') return true;
        const size_t sep = n.find(L'\\', start);
        if (sep == std::wstring::npos) return false;
        start = sep + 1;
    }
}

// The names of the folder's "temp" when all of it is such a list; nothing otherwise.
std::optional<std::vector<std::wstring>> ReadList(const std::wstring& folder) {
    const std::wstring path = folder + kLeftoverListName;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return std::nullopt;
    const std::optional<std::string> bytes = zk::ReadSmallFile(path, kMaxListBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    std::wstring text;
    for (unsigned char c : *bytes) text.push_back(static_cast<wchar_t>(c));
    std::vector<std::wstring> names = SplitNames(text);
    for (const auto& n : names)
        if (!IsOwnCopyName(folder, n)) return std::nullopt;
    return names;
}

void RemoveListed(const std::wstring& folder) {
    const std::optional<std::vector<std::wstring>> names = ReadList(folder);
    if (!names) return;
    std::wstring left;
    for (const auto& n : *names) {
        const std::wstring path = folder + NormalizeRelative(n);
        const DWORD a = GetFileAttributesW(path.c_str());
        // A link is never acted on here (under Wine a delete would reach its target).
        if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_REPARSE_POINT) && LongNameIs(path)) {
            if (a & FILE_ATTRIBUTE_DIRECTORY) {
                std::wstring inside;
                RemoveFolderTree(path, inside);
            } else {
                DeleteEntryFile(path);
            }
        }
        if (PathExists(path)) left += (left.empty() ? L"" : L"|") + n;
    }
    if (left.empty()) {
        DeleteEntryFile(folder + kLeftoverListName);
        return;
    }
    zk::DebugLine(L"install: still not removed: " + left);
    WriteLeftoverFile(folder + kLeftoverListName, left);
}

}  // namespace

std::string LeftoverListBytes(const std::wstring& names) {
    std::string out;
    for (const auto& n : SplitNames(names)) {
        std::string one;
        bool fits = true;
        for (wchar_t c : n) {
            if (static_cast<unsigned>(c) > 0xFF) {
                fits = false;
                break;
            }
            one.push_back(static_cast<char>(c));
        }
        if (!fits) continue;
        if (!out.empty()) out += '|';
        out += one;
    }
    return out;
}

void RemoveListedLeftovers(const std::wstring& folder) noexcept {
    try {
        RemoveListed(folder);
    } catch (...) {
        // Best effort: what is left stays listed for the next start.
    }
}
