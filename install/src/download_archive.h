#pragma once
// The download step: fetches the update archive into a file and turns the network library's
// progress reports into WM_UPDATE_PROGRESS messages.
#include <windows.h>
#include <urlmon.h>

#include <stdint.h>

#include <string>

// Progress sink bound to the update window. A plain value: never counted, never freed.
class BindCallback : public IBindStatusCallback {
public:
    explicit BindCallback(HWND window) : window(window) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override;
    STDMETHOD_(ULONG, AddRef)() noexcept override;
    STDMETHOD_(ULONG, Release)() noexcept override;
    STDMETHOD(OnStartBinding)(DWORD reserved, IBinding* binding) noexcept override;
    STDMETHOD(GetPriority)(LONG* priority) noexcept override;
    STDMETHOD(OnLowResource)(DWORD reserved) noexcept override;
    // Posts WM_UPDATE_PROGRESS (progress, progressMax) to the window.
    STDMETHOD(OnProgress)(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) noexcept override;
    STDMETHOD(OnStopBinding)(HRESULT result, LPCWSTR error) noexcept override;
    STDMETHOD(GetBindInfo)(DWORD* flags, BINDINFO* info) noexcept override;
    STDMETHOD(OnDataAvailable)(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) noexcept override;
    STDMETHOD(OnObjectAvailable)(REFIID iid, IUnknown* object) noexcept override;

private:
    HWND window;
};

// zk_progress_fn for zk_http_download; the context is the BindCallback.
void __cdecl ProgressBridge(void* context, uint64_t downloaded, uint64_t total);

// Downloads an https URL into the file (creating its folder when missing). True when the
// library reported success and the file exists. A non-https URL fails before any request.
bool DownloadArchive(const std::wstring& url, const std::wstring& path, BindCallback sink);
