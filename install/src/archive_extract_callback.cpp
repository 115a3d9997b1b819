#include "archive_extract_callback.h"

#include <stdio.h>

#include <new>
#include <vector>

#include "com_ptr.h"
#include "fs_helpers.h"
#include "item_path.h"
#include "stream_wrappers.h"
#include "win_handle.h"

namespace {

// The system's last error as an HRESULT. A failure must never read as success, so an error
// number of 0 (the system reported none) becomes E_FAIL.
HRESULT FailureFromLastError(DWORD error) {
    HRESULT hr = HRESULT_FROM_WIN32(error);
    return hr == S_OK ? E_FAIL : hr;
}

HRESULT ReadProperty(IInArchive* reader, UInt32 index, PROPID id, NWindows::NCOM::CPropVariant& value) {
    return reader->GetProperty(index, id, &value);
}

}  // namespace

ArchiveExtractCallback::ArchiveExtractCallback(IInArchive* reader, const std::wstring& targetFolder,
                                               ExtractJournal* journal)
    : reader(reader), targetFolder(targetFolder), journal(journal) {
    reader->AddRef();
    if (this->targetFolder.empty() || (this->targetFolder.back() != L'\\' && this->targetFolder.back() != L'/'))
        this->targetFolder += L'\\';
}

ArchiveExtractCallback::~ArchiveExtractCallback() { reader->Release(); }

STDMETHODIMP ArchiveExtractCallback::QueryInterface(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IArchiveExtractCallback)
        *out = static_cast<IArchiveExtractCallback*>(this);
    else if (iid == IID_ICryptoGetTextPassword)
        *out = static_cast<ICryptoGetTextPassword*>(this);
    else if (iid == IID_ICompressProgressInfo)
        *out = static_cast<ICompressProgressInfo*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) ArchiveExtractCallback::AddRef() noexcept {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}
STDMETHODIMP_(ULONG) ArchiveExtractCallback::Release() noexcept {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP ArchiveExtractCallback::SetTotal(UInt64) noexcept { return S_OK; }
STDMETHODIMP ArchiveExtractCallback::SetCompleted(const UInt64*) noexcept { return S_OK; }
STDMETHODIMP ArchiveExtractCallback::PrepareOperation(Int32) noexcept { return S_OK; }
STDMETHODIMP ArchiveExtractCallback::SetRatioInfo(const UInt64*, const UInt64*) noexcept { return S_OK; }
// No password support: encrypted items are refused.
STDMETHODIMP ArchiveExtractCallback::CryptoGetTextPassword(BSTR*) noexcept { return E_ABORT; }

HRESULT ArchiveExtractCallback::ReadItem(UInt32 index) {
    using NWindows::NCOM::CPropVariant;
    {
        CPropVariant v;
        HRESULT hr = ReadProperty(reader, index, kpidAttrib, v);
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
        HRESULT hr = ReadProperty(reader, index, kpidIsDir, v);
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
        HRESULT hr = ReadProperty(reader, index, t.id, v);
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
        HRESULT hr = ReadProperty(reader, index, kpidSize, v);
        if (FAILED(hr)) return hr;
        if (v.vt != VT_EMPTY && v.vt != VT_UI1 && v.vt != VT_UI2 && v.vt != VT_UI4 && v.vt != VT_UI8) return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP ArchiveExtractCallback::GetStream(UInt32 index, ISequentialOutStream** outStream,
                                               Int32 askExtractMode) noexcept {
    try {
        targetPath.clear();
        itemIsFolder = false;
        attributes = {};
        writeTime = accessTime = creationTime = {};
        {
            NWindows::NCOM::CPropVariant v;
            HRESULT hr = ReadProperty(reader, index, kpidPath, v);
            if (SUCCEEDED(hr) && v.vt != VT_BSTR && v.vt != VT_EMPTY) hr = E_FAIL;
            if (FAILED(hr)) {
                wprintf(L"获取数据失败\n");
                return hr;
            }
            itemPath = v.vt == VT_BSTR ? std::wstring(v.bstrVal ? v.bstrVal : L"") : L"[Content]";
        }
        if (askExtractMode != NArchive::NExtract::NAskMode::kExtract) return S_OK;
        HRESULT hr = ReadItem(index);
        if (FAILED(hr)) {
            wprintf(L"获取数据失败\n");
            return hr;
        }
        // An item may only land inside the destination folder.
        if (!IsConfinedItemPath(itemPath)) return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
        targetPath = JoinPath(targetFolder, itemPath);
        if (itemIsFolder) {
            wprintf(L"DirBegin:%ls\n", targetPath.c_str());
            bool ok = false;
            CreateFolders(targetPath, &ok);
            return S_OK;
        }
        return PrepareFile(outStream);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void ArchiveExtractCallback::CreateFolders(const std::wstring& folder, bool* ok) {
    std::wstring p = folder;
    while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    if (PathExists(p)) {  // the common case: nothing to create
        *ok = EnsureFolderTree(folder);
        return;
    }
    std::vector<std::wstring> missing;
    while (!p.empty() && !PathExists(p)) {
        missing.push_back(p);
        size_t sep = p.find_last_of(L"\\/");
        if (sep == std::wstring::npos) break;
        p.erase(sep);
    }
    *ok = EnsureFolderTree(folder);
    if (!journal) return;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (PathExists(*it)) journal->folders.push_back(*it);
}

HRESULT ArchiveExtractCallback::PrepareFile(ISequentialOutStream** outStream) {
    wprintf(L"FileBegin:%ls\n", targetPath.c_str());
    if (PathExists(targetPath) && !ShellDeletePath(targetPath)) {
        DWORD error = GetLastError();
        wprintf(L"移除路径失败:%ls\n", targetPath.c_str());
        return FailureFromLastError(error);
    }
    std::wstring folder = ParentFolder(targetPath);
    bool ok = false;
    CreateFolders(folder, &ok);
    if (!ok) {
        wprintf(L"创建目录失败:%ls\n", folder.c_str());
        return 1631;
    }
    ComPtr<IStream> file(CreateWriteStream(targetPath));
    if (!file) {
        DWORD error = GetLastError();
        wprintf(L"创建文件失败:%ls\n", targetPath.c_str());
        targetPath.clear();
        return FailureFromLastError(error);
    }
    if (journal) journal->files.push_back(targetPath);
    OutStreamWrapper* wrapper = new (std::nothrow) OutStreamWrapper(file.get());
    if (!wrapper) {
        wprintf(L"内存不足\n");
        return E_OUTOFMEMORY;
    }
    wrapper->AddRef();
    *outStream = wrapper;
    return S_OK;
}

void ArchiveExtractCallback::ApplyTimesAndAttributes() {
    if (writeTime.present || creationTime.present || accessTime.present) {
        WinHandle h(CreateFileW(targetPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h.valid())
            SetFileTime(h.get(), creationTime.present ? &creationTime.value : nullptr,
                        accessTime.present ? &accessTime.value : nullptr,
                        writeTime.present ? &writeTime.value : nullptr);
    }
    if (attributes.present) SetFileAttributesW(targetPath.c_str(), attributes.value);
}

STDMETHODIMP ArchiveExtractCallback::SetOperationResult(Int32 opRes) noexcept {
    // A damaged item never counts as extracted: stop here, the caller undoes what was written.
    if (opRes != NArchive::NExtract::NOperationResult::kOK)
        return opRes == NArchive::NExtract::NOperationResult::kCRCError ? HRESULT_FROM_WIN32(ERROR_CRC)
                                                                          : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    if (targetPath.empty()) {
        wprintf(L"AllDone\n");
        return S_OK;
    }
    ApplyTimesAndAttributes();
    wprintf(L"FileDone:%ls\n", targetPath.c_str());
    return S_OK;
}
