#include "archive_extract_callback.h"

#include <stdio.h>

#include <new>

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
                                               ExtractGuard* guard)
    : reader(reader), targetFolder(targetFolder), guard(guard) {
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
        // Item boundary: a stop asked for by the update window ends the extraction here.
        if (guard && guard->StopRequested()) return E_ABORT;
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
        std::wstring relative = guard ? guard->Place(itemPath) : itemPath;
        if (relative.empty()) return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
        targetPath = JoinPath(targetFolder, relative);
        if (itemIsFolder) {
            wprintf(L"DirBegin:%ls\n", targetPath.c_str());
            EnsureFolderTree(targetPath);
            return S_OK;
        }
        return PrepareFile(relative, outStream);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ArchiveExtractCallback::PrepareFile(const std::wstring& relative, ISequentialOutStream** outStream) {
    wprintf(L"FileBegin:%ls\n", targetPath.c_str());
    if (PathExists(targetPath)) {
        // Inside an installation what stands there is moved aside, never deleted.
        HRESULT hr = S_OK;
        if (guard)
            hr = guard->MakeRoom(relative);
        else if (!ShellDeletePath(targetPath))
            hr = FailureFromLastError(GetLastError());
        if (FAILED(hr)) {
            wprintf(L"移除路径失败:%ls\n", targetPath.c_str());
            return hr;
        }
    }
    std::wstring folder = ParentFolder(targetPath);
    if (!EnsureFolderTree(folder)) {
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
    if (guard) guard->Written(targetPath);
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
    try {
        if (targetPath.empty()) {
            wprintf(L"AllDone\n");
        } else {
            ApplyTimesAndAttributes();
            wprintf(L"FileDone:%ls\n", targetPath.c_str());
        }
        if (guard) guard->ItemDone();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
