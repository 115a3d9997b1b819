// The handle owners against the real Windows API: each kind is closed by its own call, the
// "none" values of each kind are never closed, and ownership moves without a second close.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_env.h"
#include "zkbase/handles.h"
#include "zkbase/scope_exit.h"
#include "zkbase/socket.h"

namespace {

// GetHandleInformation fails for a closed handle. Windows may give the same value to a new object,
// so ask right after the close, before anything else creates a handle.
bool KernelHandleOpen(HANDLE h) {
    DWORD flags = 0;
    return ::GetHandleInformation(h, &flags) != FALSE;
}

// Each block keeps the raw value beside the owner, resets the owner, then asks the API about the
// raw value. A handle closed by the wrong call, or not at all, would still answer as valid.
TEST(Handles, EachKindIsClosedByItsOwnCall) {
    {
        HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(raw);
        zk::KernelHandle h(raw);
        EXPECT_TRUE(h);
        h.reset();
        EXPECT_FALSE(KernelHandleOpen(raw));
    }
    {
        WIN32_FIND_DATAW data;
        const std::wstring pattern = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\*";
        HANDLE raw = ::FindFirstFileW(pattern.c_str(), &data);
        ASSERT_NE(raw, INVALID_HANDLE_VALUE);
        zk::FindHandle h(raw);
        EXPECT_TRUE(h);
        h.reset();
        ::SetLastError(0);
        // The last error is cleared first, so ERROR_INVALID_HANDLE must come from this call and
        // not from an earlier one.
        EXPECT_FALSE(::FindNextFileW(raw, &data));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    {
        zk::RegKey key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\ZorvikBaseTest", 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        HKEY raw = key.get();
        key.reset();
        // With every output null the query serves only to test the handle. The key itself is
        // deleted afterwards so that no trace stays in the registry.
        EXPECT_NE(::RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\ZorvikBaseTest");
    }
    {
        HBRUSH raw = ::CreateSolidBrush(RGB(1, 2, 3));
        zk::BrushHandle brush(raw);
        EXPECT_EQ(::GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));
        brush.reset();
        // GetObjectType returns 0 for a handle that no longer names a GDI object, which makes it a
        // probe for deletion.
        EXPECT_EQ(::GetObjectType(raw), 0u);
    }
    {
        HDC raw = ::CreateCompatibleDC(nullptr);
        zk::MemoryDc dc(raw);
        EXPECT_EQ(::GetObjectType(raw), static_cast<DWORD>(OBJ_MEMDC));
        dc.reset();
        EXPECT_EQ(::GetObjectType(raw), 0u);
    }
    {
        // GMEM_MOVEABLE yields a real handle instead of a plain pointer, and GlobalFlags can
        // report on that handle after it is freed.
        HGLOBAL raw = ::GlobalAlloc(GMEM_MOVEABLE, 64);
        zk::GlobalMemory mem(raw);
        EXPECT_NE(::GlobalFlags(raw), static_cast<UINT>(GMEM_INVALID_HANDLE));
        mem.reset();
        EXPECT_EQ(::GlobalFlags(raw), static_cast<UINT>(GMEM_INVALID_HANDLE));
    }
    {
        WSADATA wsa;
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        // Declared before the socket's owner, so it is destroyed after it: Winsock is still
        // running when the socket is closed, also if an assertion leaves the block early.
        zk::ScopeExit cleanup([] { ::WSACleanup(); });
        SOCKET raw = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(raw, INVALID_SOCKET);
        zk::UniqueSocket s(raw);
        EXPECT_TRUE(s);
        s.reset();
        // Closing a second time must fail; success would mean that reset() had left the socket
        // open.
        EXPECT_EQ(::closesocket(raw), SOCKET_ERROR);
        EXPECT_EQ(::WSAGetLastError(), WSAENOTSOCK);
    }
}

TEST(Handles, NoneValuesAreEmpty) {
    // The kernel kinds have two: CreateFileW fails with INVALID_HANDLE_VALUE, CreateEventW with
    // null. INVALID_HANDLE_VALUE is also the current process's pseudo handle: never "closed".
    EXPECT_FALSE(zk::KernelHandle());
    EXPECT_FALSE(zk::KernelHandle(nullptr));
    EXPECT_FALSE(zk::KernelHandle(INVALID_HANDLE_VALUE));
    // The folder does not exist, so the owner receives CreateFileW's real failure value directly,
    // as callers would pass it.
    zk::KernelHandle failed(::CreateFileW(L"Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(zk::FindHandle());
    // For this kind and for sockets the empty state is the API's own failure value, not null, so
    // get() must return exactly that.
    EXPECT_EQ(zk::FindHandle().get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(zk::FindHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(zk::UniqueSocket());
    EXPECT_EQ(zk::UniqueSocket().get(), INVALID_SOCKET);
    EXPECT_FALSE(zk::RegKey());
    EXPECT_FALSE(zk::FontHandle());
    EXPECT_FALSE(zk::MemoryDc());
}

// Follows two events through three owners: first goes from a to b to c and is then released, while
// second is closed when c is assigned over.
TEST(Handles, OwnershipMovesAndIsClosedOnce) {
    HANDLE first = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        zk::KernelHandle a(first);
        zk::KernelHandle b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), first);
        zk::KernelHandle c(second);
        c = std::move(b);  // closes second, takes first
        EXPECT_FALSE(KernelHandleOpen(second));
        EXPECT_TRUE(KernelHandleOpen(first));
        HANDLE given = c.release();
        EXPECT_EQ(given, first);
        EXPECT_FALSE(c);
    }
    // c has been destroyed by now, so an open handle shows that release() really gave up
    // ownership.
    EXPECT_TRUE(KernelHandleOpen(first));  // released, so not closed
    // put() closes what the owner held before the API fills it.
    zk::KernelHandle dup(first);
    HANDLE* slot = dup.put();
    // Checked before DuplicateHandle runs, because the new handle could get the value just freed
    // and make the old one look open.
    EXPECT_FALSE(KernelHandleOpen(first));
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), slot, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(dup);
}

TEST(Handles, WindowDcIsReleasedToItsWindow) {
    HWND wnd = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(wnd);
    zk::ScopeExit destroy([wnd] { ::DestroyWindow(wnd); });
    // Declared after destroy, so on an early exit the DC is released while its window still
    // exists.
    zk::WindowDc moved;
    {
        zk::WindowDc dc = zk::GetWindowDc(wnd);
        ASSERT_TRUE(dc);
        EXPECT_EQ(::WindowFromDC(dc.get()), wnd);
        // dc leaves the block empty; had it kept the DC, its destructor would release it and the
        // checks below would fail.
        moved = std::move(dc);  // the window travels with the DC
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(::WindowFromDC(moved.get()), wnd);
    HDC raw = moved.get();
    moved.reset();
    // ReleaseDC returns 0 when it released nothing, so this second call shows that reset() used
    // the right window.
    EXPECT_EQ(::ReleaseDC(wnd, raw), 0);  // already released
}

TEST(ScopeExit, RunsOnceUnlessReleased) {
    std::vector<int> ran;
    {
        zk::ScopeExit a([&] { ran.push_back(1); });
        zk::ScopeExit b([&] { ran.push_back(2); });
        b.release();
        // At the end of the block c runs the action, b does nothing after release(), and a is
        // empty after the move. ran therefore holds a single 1.
        zk::ScopeExit c(std::move(a));  // moved: runs once, from c
    }
    EXPECT_EQ(ran, std::vector<int>{1});
}

}  // namespace
