#include "move_aside.h"

#include <windows.h>

#include <stdio.h>

#include "fs_helpers.h"

namespace {

size_t LastComponentStart(const std::wstring& name) {
    size_t sep = name.find_last_of(L"\\/");
    return sep == std::wstring::npos ? 0 : sep + 1;
}

bool IsFolder(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes the leftover names as bytes: characters up to U+00FF as themselves; the first one
// above ends the text (the C library's "C" locale conversion).
void WriteLeftoverFile(const std::wstring& path, const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        if (static_cast<unsigned>(c) > 0xFF) break;
        bytes.push_back(static_cast<char>(c));
    }
    FILE* f = _wfopen(path.c_str(), L"w");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

}  // namespace

std::wstring AsideName(const std::wstring& name, size_t underscores) {
    std::wstring out = name;
    out.insert(LastComponentStart(name), underscores, L'_');
    return out;
}

bool MoveAside(const std::wstring& folder, const std::wstring& name, SupersededItems& items) {
    std::wstring source = folder + name;
    if (!PathExists(source)) return true;
    size_t n = 1;
    std::wstring aside = AsideName(name, n);
    while (PathExists(folder + aside)) aside = AsideName(name, ++n);
    if (MoveFileExW(source.c_str(), (folder + aside).c_str(), 0)) {
        items.moved.push_back({name, aside});
    } else if (!IsFolder(source)) {
        return false;
    }
    items.names.push_back(aside);
    return true;
}

void RestoreInstallation(const std::wstring& folder, const SupersededItems& items, const ExtractJournal& journal) {
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        DWORD a = GetFileAttributesW(it->c_str());
        if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(it->c_str(), a & ~FILE_ATTRIBUTE_READONLY);
        DeleteFileW(it->c_str());
    }
    // Folders go only when empty: anything else in them was not ours.
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) RemoveDirectoryW(it->c_str());
    for (auto it = items.moved.rbegin(); it != items.moved.rend(); ++it)
        MoveFileExW((folder + it->aside).c_str(), (folder + it->name).c_str(), 0);
}

void RemoveSuperseded(const std::wstring& folder, std::vector<std::wstring> names) {
    std::wstring leftovers;
    for (const auto& m : names) {
        std::wstring p = folder + m;
        if (IsFolder(p))
            RemoveFolderTree(p, leftovers);
        else if (!DeleteFileW(p.c_str()))
            leftovers += m + L"|";
    }
    if (names.empty() || leftovers.empty()) return;
    leftovers.pop_back();
    WriteLeftoverFile(folder + L"temp", leftovers);
}
