#include "fs_helpers.h"

#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "zkbase/entries.h"
#include "zkbase/handles.h"
#include "zkbase/windows_text.h"

namespace {

bool IsDots(const wchar_t* name) {
    return zk::EqualsFileNameNoCase(name, L".") || zk::EqualsFileNameNoCase(name, L"..");
}

size_t LastSeparator(const std::wstring& path) {
    size_t b = path.rfind(L'\\'), s = path.rfind(L'/');
    if (b == std::wstring::npos) return s;
    if (s == std::wstring::npos) return b;
    return b > s ? b : s;
}

}  // namespace

void RemoveFolderTree(const std::wstring& folder, std::wstring& leftovers) {
    // Every entry is looked at as itself: under Wine a link to a file is listed as a plain file.
    if (zk::EntryAt(folder) == zk::EntryKind::kLink) {
        zk::RemoveEntry(folder);
        return;
    }
    {
        WIN32_FIND_DATAW fd;
        const zk::FindHandle find(FindFirstFileW((folder + L"\\*.*").c_str(), &fd));
        if (find) {
            do {
                if (IsDots(fd.cFileName)) continue;
                std::wstring full = folder + L"\\" + fd.cFileName;
                switch (zk::EntryAt(full)) {
                case zk::EntryKind::kNone: break;
                case zk::EntryKind::kFolder: RemoveFolderTree(full, leftovers); break;
                case zk::EntryKind::kLink:
                    if (!zk::RemoveEntry(full) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                        leftovers += std::wstring(fd.cFileName) + L"|";
                    break;
                case zk::EntryKind::kFile:
                    if (!DeleteFileClearingReadOnly(full)) leftovers += std::wstring(fd.cFileName) + L"|";
                    break;
                }
            } while (FindNextFileW(find.get(), &fd));
        }
    }
    zk::RemoveEntry(folder);
}

bool DeleteFileClearingReadOnly(const std::wstring& path) {
    // A link goes as the link (or stays, where the system would follow it): its target's
    // attributes are never changed.
    switch (zk::EntryAt(path)) {
    case zk::EntryKind::kNone: SetLastError(ERROR_FILE_NOT_FOUND); return false;
    case zk::EntryKind::kFolder: SetLastError(ERROR_ACCESS_DENIED); return false;
    case zk::EntryKind::kLink: return zk::RemoveEntry(path);
    case zk::EntryKind::kFile: break;
    }
    const DWORD a = GetFileAttributesW(path.c_str());
    const bool readOnly = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (zk::RemoveEntry(path)) return true;
    const DWORD error = GetLastError();
    if (readOnly) SetFileAttributesW(path.c_str(), a);
    SetLastError(error);
    return false;
}

bool MakeFolderPath(const std::wstring& path) {
    size_t sep = LastSeparator(path);
    if (sep == std::wstring::npos) return false;  // no parent to start from
    std::wstring parent = path.substr(0, sep);
    if (_waccess(parent.c_str(), 0) != 0 && !MakeFolderPath(parent)) return false;
    return _wmkdir(path.c_str()) == 0;
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring JoinPath(const std::wstring& folder, const std::wstring& rel) {
    if (folder.empty()) return rel;
    wchar_t last = folder.back();
    if (last == L'\\' || last == L'/') return folder + rel;
    return folder + L"\\" + rel;
}

std::wstring ParentFolder(const std::wstring& path) {
    size_t sep = LastSeparator(path);
    if (sep == std::wstring::npos) return path;
    return path.substr(0, sep + 1);
}

bool EnsureFolderTree(const std::wstring& path) {
    // The shell service walks backslashes only and wants no trailing one.
    std::wstring p = path;
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    // Beyond the system's folder path limit the service may cut the path and create a folder
    // of another name; Windows itself refuses.
    if (p.size() >= MAX_PATH - 12) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    auto isFolder = [&p] {
        const DWORD attrs = GetFileAttributesW(p.c_str());
        return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
    };
    // Most items land in a folder that exists already: no need to ask the shell.
    if (isFolder()) return true;
    const int r = SHCreateDirectoryExW(nullptr, p.c_str(), nullptr);
    if (r == ERROR_SUCCESS) return true;
    // "Already exists" counts only for a folder (one made meanwhile); a file is no folder.
    if ((r == ERROR_ALREADY_EXISTS || r == ERROR_FILE_EXISTS) && isFolder()) return true;
    SetLastError(static_cast<DWORD>(r));
    return false;
}

zk::ComPtr<IStream> OpenReadStream(const std::wstring& path) {
    zk::ComPtr<IStream> s;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, s.put())))
        s.reset();
    return s;
}

zk::ComPtr<IStream> CreateNewWriteStream(const std::wstring& path) {
    zk::ComPtr<IStream> s;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_FAILIFTHERE | STGM_WRITE, FILE_ATTRIBUTE_NORMAL, TRUE,
                                      nullptr, s.put())))
        s.reset();
    return s;
}

zk::ComPtr<IStream> CreateWriteStream(const std::wstring& path) {
    zk::ComPtr<IStream> s;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_CREATE | STGM_WRITE, FILE_ATTRIBUTE_NORMAL, TRUE, nullptr,
                                      s.put())))
        s.reset();
    return s;
}
