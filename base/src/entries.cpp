#include "zkbase/entries.h"

#include <vector>

#include "zkbase/windows_text.h"

namespace zk {

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

std::wstring FinalPath(HANDLE h) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int i = 0; i < 2; ++i) {
        const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::wstring();
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
    return std::wstring();
}

struct Listed {
    std::wstring longName;
    DWORD attributes = 0;
};

// The entry as its folder lists it (a link is listed as itself); false when nothing is there.
bool ListedEntry(const std::wstring& path, Listed* out) {
    if (path.find_first_of(L"*?") != std::wstring::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    WIN32_FIND_DATAW fd;
    const FindHandle find(FindFirstFileW(path.c_str(), &fd));
    if (!find) return false;
    out->longName = fd.cFileName;
    out->attributes = fd.dwFileAttributes;
    return true;
}

// True when the handle is the entry itself: its final path is that of the entry's folder with
// the entry's long name. Where the system gives no final path, a handle opened with
// FILE_FLAG_OPEN_REPARSE_POINT is the entry (Windows' own rule).
bool IsTheEntry(HANDLE h, const std::wstring& path, const std::wstring& longName) {
    const std::wstring entry = FinalPath(h);
    const size_t sep = LastSeparator(path);
    if (entry.empty() || sep == std::wstring::npos) return true;
    std::wstring parent = path.substr(0, sep);
    if (parent.size() == 2 && parent[1] == L':') parent += L'\\';  // a drive's root
    const KernelHandle folder(CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return false;
    std::wstring expected = FinalPath(folder.get());
    if (expected.empty()) return true;
    if (expected.back() != L'\\') expected += L'\\';
    return FileNameKey(expected + longName) == FileNameKey(entry);
}

struct Opened {
    KernelHandle handle;
    EntryKind kind = EntryKind::kNone;
    DWORD attributes = 0;
};

// Opens the entry at path itself (a link, not its target) with the access asked for. Empty when
// nothing is there, it cannot be opened, or the system opened something else (a link it
// follows: ERROR_NOT_SUPPORTED); a link the system resolves is still reported as kLink.
Opened OpenItself(const std::wstring& path, DWORD access) {
    Opened out;
    Listed listed;
    if (!ListedEntry(path, &listed)) return out;
    KernelHandle h(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        // Listed but not to be opened (in use, no access): what the listing says it is.
        out.kind = (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::kLink
                   : (listed.attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kFolder
                                                                    : EntryKind::kFile;
        return out;
    }
    if (!IsTheEntry(h.get(), path, listed.longName)) {
        out.kind = EntryKind::kLink;
        SetLastError(ERROR_NOT_SUPPORTED);
        return out;
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        tag.FileAttributes = listed.attributes;
        tag.ReparseTag = 0;
    }
    out.attributes = tag.FileAttributes;
    // Reparse points that are no links (compressed, deduplicated or cloud files) are the files.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag))
        out.kind = EntryKind::kLink;
    else
        out.kind = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kFolder : EntryKind::kFile;
    out.handle = std::move(h);
    return out;
}

bool NothingThere() {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

void FlushFolderOf(const std::wstring& path) {
    const size_t sep = LastSeparator(path);
    if (sep == std::wstring::npos) return;
    const KernelHandle folder(CreateFileW(path.substr(0, sep).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder) FlushFileBuffers(folder.get());
}

}  // namespace

EntryKind EntryAt(const std::wstring& path) { return OpenItself(path, 0).kind; }

bool ActsOnItself(const std::wstring& path) { return static_cast<bool>(OpenItself(path, 0).handle); }

bool RemoveEntry(const std::wstring& path, bool readOnlyToo) {
    Listed listed;
    if (!ListedEntry(path, &listed)) return NothingThere();
    Opened e = OpenItself(path, DELETE | FILE_WRITE_ATTRIBUTES);
    if (!e.handle) return false;
    if (readOnlyToo && (e.attributes & FILE_ATTRIBUTE_READONLY)) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = e.attributes & ~FILE_ATTRIBUTE_READONLY;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(e.handle.get(), FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(e.handle.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool RenameEntry(const std::wstring& from, const std::wstring& to, DWORD flags) {
    bool ok;
    {
        Opened e = OpenItself(from, DELETE | SYNCHRONIZE);
        if (!e.handle) return false;
        const size_t bytes = to.size() * sizeof(wchar_t);
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes + sizeof(wchar_t), 0);
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = (flags & MOVEFILE_REPLACE_EXISTING) ? TRUE : FALSE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(bytes);
        to.copy(info->FileName, to.size());
        ok = SetFileInformationByHandle(e.handle.get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
    }
    if (ok && (flags & MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        FlushFolderOf(to);
        SetLastError(error);
    }
    return ok;
}

KernelHandle CreateOwnFile(const std::wstring& path, DWORD access, DWORD share, DWORD flags) {
    switch (EntryAt(path)) {
    case EntryKind::kNone: break;
    case EntryKind::kFolder: SetLastError(ERROR_ALREADY_EXISTS); return KernelHandle();
    case EntryKind::kFile:
    case EntryKind::kLink:
        if (!RemoveEntry(path, true)) return KernelHandle();
        break;
    }
    return KernelHandle(CreateFileW(path.c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr));
}

}  // namespace zk
