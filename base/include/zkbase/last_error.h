#pragma once
// A failed Windows call as an HRESULT. A failure never reads as success: a call that failed while
// the thread's last error reads 0 (some APIs leave it unset) gives E_FAIL, never S_OK.
#include <windows.h>

namespace zk {

// The failure HRESULT of a Win32 error number; E_FAIL for 0.
inline HRESULT FailureFromWin32(DWORD error) noexcept {
    const HRESULT hr = HRESULT_FROM_WIN32(error);
    return SUCCEEDED(hr) ? E_FAIL : hr;
}

// The calling thread's last error as a failure: read it right after the call that failed.
inline HRESULT LastErrorFailure() noexcept { return FailureFromWin32(::GetLastError()); }

// S_OK for a call that succeeded, else its last error as a failure.
inline HRESULT ResultOf(BOOL ok) noexcept { return ok ? S_OK : LastErrorFailure(); }

}  // namespace zk
