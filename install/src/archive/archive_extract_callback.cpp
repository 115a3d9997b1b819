/*
 * Feeds 7-Zip's reader while it extracts: the reader asks for an output stream per item, then
 * reports how that item ended. GetStream loads the item's properties into members, checks and
 * places its path, and either makes the folder or hands back a size-limited stream onto a new
 * file. SetOperationResult finishes the same item from those members, so they hold one item at a
 * time and the calls must come in that order. With a guard, the installation decides the target,
 * clears what stands there and supplies the digest and a size limit.
 */
#include "archive_extract_callback.h"

#include <algorithm>

#include "fs_helpers.h"
#include "item_path.h"
#include "seven_zip_archive.h"
#include "stream_wrappers.h"
#include "zkbase/archive_item.h"
#include "zkbase/diagnostics.h"
#include "zkbase/entries.h"
#include "zkbase/handles.h"
#include "zkbase/last_error.h"

namespace {

// A plain extraction (no guard) replaces what stands at a file item's path: a file is deleted,
// a folder tree removed (links removed, never followed). A failure whenever something is left.
HRESULT DeleteTarget(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return S_OK;
    if (zk::EntryAt(path) != zk::EntryKind::kFolder) return zk::ResultOf(zk::RemoveEntry(path));
    std::wstring leftovers;
    RemoveFolderTree(path, leftovers);
    // Success is judged by whether the path is gone; the list of leftovers is not used.
    return PathExists(path) ? HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY) : S_OK;
}

HRESULT ReadProperty(IInArchive* reader, UInt32 index, PROPID id, NWindows::NCOM::CPropVariant& value) {
    return reader->GetProperty(index, id, &value);
}

}  // namespace

ArchiveExtractCallback::ArchiveExtractCallback(zk::ComPtr<IInArchive> reader, const std::wstring& targetFolder,
                                               ExtractGuard* guard)
    : reader(std::move(reader)), targetFolder(targetFolder), guard(guard) {
    // Keeps the folder with a trailing separator: D:\Game becomes D:\Game\, while D:\Game/ stays
    // as it is.
    if (this->targetFolder.empty() || (this->targetFolder.back() != L'\\' && this->targetFolder.back() != L'/'))
        this->targetFolder += L'\\';
}

// Fills the per-item members from the archive's properties. A property the archive lacks
// (VT_EMPTY) leaves its member as GetStream reset it; a value of an unexpected type fails the
// item.
HRESULT ArchiveExtractCallback::ReadItem(UInt32 index) {
    using NWindows::NCOM::CPropVariant;
    {
        CPropVariant v;
        HRESULT hr = ReadProperty(reader.get(), index, kpidAttrib, v);
        if (FAILED(hr)) return hr;
        if (v.vt == VT_UI4) {
            attributes.present = true;
            attributes.value = v.ulVal;
        } else if (v.vt != VT_EMPTY) {
            return E_FAIL;
        }
    }
    {
        CPropVariant v;
        HRESULT hr = ReadProperty(reader.get(), index, kpidIsDir, v);
        if (FAILED(hr)) return hr;
        if (v.vt == VT_BOOL)
            itemIsFolder = v.boolVal != VARIANT_FALSE;
        else if (v.vt != VT_EMPTY)
            return E_FAIL;
    }
    const struct {
        PROPID id;
        Optional<FILETIME>* field;
    } times[] = {{kpidMTime, &writeTime}, {kpidCTime, &creationTime}, {kpidATime, &accessTime}};
    for (const auto& t : times) {
        CPropVariant v;
        HRESULT hr = ReadProperty(reader.get(), index, t.id, v);
        if (FAILED(hr)) return hr;
        if (v.vt == VT_FILETIME) {
            t.field->present = true;
            t.field->value = v.filetime;
        } else if (v.vt != VT_EMPTY) {
            return E_FAIL;
        }
    }
    {
        CPropVariant v;
        HRESULT hr = ReadProperty(reader.get(), index, kpidSize, v);
        if (FAILED(hr)) return hr;
        // The size may come in any unsigned width and is widened to 64 bits. Without one, size
        // stays absent and the archive sets no limit in PrepareFile.
        switch (v.vt) {
        case VT_EMPTY: break;
        case VT_UI1: size = {true, v.bVal}; break;
        case VT_UI2: size = {true, v.uiVal}; break;
        case VT_UI4: size = {true, v.ulVal}; break;
        case VT_UI8: size = {true, v.uhVal.QuadPart}; break;
        default: return E_FAIL;
        }
    }
    return S_OK;
}

STDMETHODIMP ArchiveExtractCallback::GetStream(UInt32 index, ISequentialOutStream** outStream,
                                               Int32 askExtractMode) noexcept {
    try {
        // Cleared before anything can return early, so SetOperationResult never stamps the
        // previous item's file or passes on its digest.
        targetPath.clear();
        digest.reset();
        // Item boundary: a stop asked for by the update window ends the extraction here.
        if (guard && guard->StopRequested()) return E_ABORT;
        // ReadItem writes only what the archive has, so without this reset an item lacking a time
        // or size would inherit the previous item's.
        itemIsFolder = false;
        attributes = {};
        writeTime = accessTime = creationTime = {};
        size = {};
        {
            NWindows::NCOM::CPropVariant v;
            HRESULT hr = ReadProperty(reader.get(), index, kpidPath, v);
            if (SUCCEEDED(hr) && v.vt != VT_BSTR && v.vt != VT_EMPTY) hr = E_FAIL;
            if (FAILED(hr)) {
                zk::DebugLine(L"获取数据失败");
                return hr;
            }
            itemPath = zk::ArchiveItemName(v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : L"");
        }
        // An item that is only tested or skipped gets no stream; targetPath is still empty, so no
        // file is touched for it later.
        if (askExtractMode != NArchive::NExtract::NAskMode::kExtract) return S_OK;
        HRESULT hr = ReadItem(index);
        if (FAILED(hr)) {
            zk::DebugLine(L"获取数据失败");
            return hr;
        }
        // An item may only land inside the destination folder.
        if (!IsConfinedItemPath(itemPath)) return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
        std::wstring relative = guard ? guard->Place(itemPath) : itemPath;
        if (relative.empty()) return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
        targetPath = JoinPath(targetFolder, relative);
        if (itemIsFolder) {
            zk::DebugLine(L"DirBegin:" + targetPath);
            // A folder the archive holds must exist afterwards, like any other item.
            if (!EnsureFolderTree(targetPath)) {
                zk::DebugLine(L"创建目录失败:" + targetPath);
                return kFolderNotCreated;
            }
            return S_OK;
        }
        return PrepareFile(relative, outStream);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Clears the target, makes its parent folder, creates the file and wraps it for the reader. The
// order matters: creation accepts no existing entry and needs the folder.
HRESULT ArchiveExtractCallback::PrepareFile(const std::wstring& relative, ISequentialOutStream** outStream) {
    zk::DebugLine(L"FileBegin:" + targetPath);
    if (PathExists(targetPath)) {
        // Inside an installation what stands there is moved aside, never deleted.
        const HRESULT hr = guard ? guard->MakeRoom(relative) : DeleteTarget(targetPath);
        if (FAILED(hr)) {
            zk::DebugLine(L"移除路径失败:" + targetPath);
            return hr;
        }
    }
    std::wstring folder = ParentFolder(targetPath);
    if (!EnsureFolderTree(folder)) {
        zk::DebugLine(L"创建目录失败:" + folder);
        return kFolderNotCreated;
    }
    // Created new: the old entry went out of the way above, and a link left at the name (one
    // Wine cannot even show) is never written through.
    zk::ComPtr<IStream> file = CreateNewWriteStream(targetPath);
    if (!file) {
        // Taken before the diagnostics line, whose own system calls could overwrite the thread's
        // last error.
        const HRESULT hr = zk::LastErrorFailure();
        zk::DebugLine(L"创建文件失败:" + targetPath);
        // No file of this item exists, so nothing may later be stamped at this path.
        targetPath.clear();
        return hr;
    }
    // Reported straight after creation, before the steps that can still fail, so the guard knows
    // of the file even if this item goes no further.
    if (guard) guard->Written(targetPath);
    digest.reset();
    if (guard) digest = guard->NewDigest();
    // Never more than the item's size: the signed build's, else the archive's own.
    uint64_t limit = size.present ? size.value : UINT64_MAX;
    // The smaller limit wins: with 500 bytes in the archive and 400 from the guard, 400 may be
    // written. If the archive gives no size, the guard's limit stands alone.
    if (guard) limit = std::min(limit, guard->SizeLimit(relative));
    zk::ComPtr<OutStreamWrapper> wrapper = zk::MakeComObject<OutStreamWrapper>(std::move(file), digest, limit);
    if (!wrapper) {
        zk::DebugLine(L"内存不足");
        return E_OUTOFMEMORY;
    }
    *outStream = wrapper.detach();  // the reader's reference
    return S_OK;
}

// Stamps the finished item, best effort: failures are not reported. The reader must have released
// its stream first, because this open does not share write access.
void ArchiveExtractCallback::ApplyTimesAndAttributes() {
    if (writeTime.present || creationTime.present || accessTime.present) {
        // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so for folder items the
        // times are skipped and only the attributes are applied.
        const zk::KernelHandle h(CreateFileW(targetPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h)
            SetFileTime(h.get(), creationTime.present ? &creationTime.value : nullptr,
                        accessTime.present ? &accessTime.value : nullptr,
                        writeTime.present ? &writeTime.value : nullptr);
    }
    // Attributes come last: a read-only flag set earlier would make the open for writing above
    // fail.
    if (attributes.present) SetFileAttributesW(targetPath.c_str(), attributes.value);
}

STDMETHODIMP ArchiveExtractCallback::SetOperationResult(Int32 opRes) noexcept {
    // A damaged item never counts as extracted: stop here, the caller undoes what was written.
    if (opRes != NArchive::NExtract::NOperationResult::kOK)
        return opRes == NArchive::NExtract::NOperationResult::kCRCError ? HRESULT_FROM_WIN32(ERROR_CRC)
                                                                          : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    try {
        if (targetPath.empty()) {
            zk::DebugLine(L"AllDone");
        } else {
            ApplyTimesAndAttributes();
            zk::DebugLine(L"FileDone:" + targetPath);
        }
        // Folders and skipped items are reported too, with an empty digest.
        if (guard) guard->ItemDone(std::move(digest));
        digest.reset();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
