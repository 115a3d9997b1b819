// The last-error rule: a failed call is a failure HRESULT, also when its last error reads 0.
#include <windows.h>

#include <gtest/gtest.h>

#include "zkbase/last_error.h"

TEST(LastError, AFailureNeverReadsAsSuccess) {
    struct Case {
        DWORD error;
        HRESULT result;
    } cases[] = {
        {0, E_FAIL},
        {ERROR_ACCESS_DENIED, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {ERROR_DISK_FULL, HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zk::FailureFromWin32(c.error), c.result) << c.error;
        ::SetLastError(c.error);
        EXPECT_EQ(zk::ResultOf(FALSE), c.result) << c.error;
        ::SetLastError(c.error);
        EXPECT_EQ(zk::ResultOf(TRUE), S_OK) << c.error;  // a stale error does not fail a success
    }
    // A real failed call carries its own error.
    EXPECT_EQ(zk::ResultOf(::DeleteFileW(L"Z:\\no\\such\\folder\\zk-last-error.txt")),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}
