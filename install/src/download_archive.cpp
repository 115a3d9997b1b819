#include "download_archive.h"

#include <io.h>

#include "archive_url.h"
#include "fs_helpers.h"
#include "text_convert.h"
#include "update_messages.h"
#include "zk_net.h"

STDMETHODIMP BindCallback::QueryInterface(REFIID, void**) noexcept { return E_NOTIMPL; }
STDMETHODIMP_(ULONG) BindCallback::AddRef() noexcept { return 0; }
STDMETHODIMP_(ULONG) BindCallback::Release() noexcept { return 0; }
STDMETHODIMP BindCallback::OnStartBinding(DWORD, IBinding*) noexcept { return E_NOTIMPL; }
STDMETHODIMP BindCallback::GetPriority(LONG*) noexcept { return E_NOTIMPL; }
STDMETHODIMP BindCallback::OnLowResource(DWORD) noexcept { return E_NOTIMPL; }
STDMETHODIMP BindCallback::OnProgress(ULONG progress, ULONG progressMax, ULONG, LPCWSTR) noexcept {
    PostMessageW(window, WM_UPDATE_PROGRESS, static_cast<WPARAM>(progress), static_cast<LPARAM>(progressMax));
    return S_OK;
}
STDMETHODIMP BindCallback::OnStopBinding(HRESULT, LPCWSTR) noexcept { return E_NOTIMPL; }
STDMETHODIMP BindCallback::GetBindInfo(DWORD*, BINDINFO*) noexcept { return E_NOTIMPL; }
STDMETHODIMP BindCallback::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) noexcept { return E_NOTIMPL; }
STDMETHODIMP BindCallback::OnObjectAvailable(REFIID, IUnknown*) noexcept { return E_NOTIMPL; }

namespace {
// What the window was last told on this thread. The window shows whole percents only, and under
// Wine every posted message costs the window's thread tens of microseconds: one message per 8 KiB
// would keep it busy for a quarter of a fast download.
struct LastReport {
    uint64_t total = 0;
    int percent = -1;
};
thread_local LastReport t_last;

bool WorthReporting(uint64_t downloaded, uint64_t total) {
    if (downloaded == 0 || total == 0 || downloaded >= total || total != t_last.total) return true;
    return static_cast<int>(downloaded / (total / 100 + 1)) != t_last.percent;
}
}  // namespace

void __cdecl ProgressBridge(void* context, uint64_t downloaded, uint64_t total) {
    if (!WorthReporting(downloaded, total)) return;
    t_last.total = total;
    t_last.percent = total ? static_cast<int>(downloaded / (total / 100 + 1)) : -1;
    static_cast<BindCallback*>(context)->OnProgress(static_cast<ULONG>(downloaded & 0xFFFFFFFFu),
                                                    static_cast<ULONG>(total & 0xFFFFFFFFu), 0, nullptr);
}

bool DownloadArchive(const std::wstring& url, const std::wstring& path, BindCallback sink) {
    // Downloaded code must come over an authenticated channel.
    if (!IsHttpsUrl(url)) return false;
    size_t sep = path.find_last_of(L"\\/");
    std::wstring folder = sep == std::wstring::npos ? path : path.substr(0, sep);
    if (_waccess(folder.c_str(), 0) != 0 && !MakeFolderPath(folder)) return false;
    std::string pathBytes = WideToUtf8(path);
    // The library takes UTF-8; the ANSI code page would garble non-ASCII URLs.
    std::string urlBytes = WideToUtf8(url);
    int32_t result = zk_http_download(urlBytes.c_str(), pathBytes.c_str(), &sink, ProgressBridge);
    return result == ZK_OK && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
