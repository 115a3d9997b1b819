#pragma once
// The Windows handle kinds, each with the "none" values its creating calls really return:
//
//   KernelHandle  files, events, threads, processes, mappings: CloseHandle. CreateFileW fails
//                 with INVALID_HANDLE_VALUE and most other calls with null, so both are empty.
//   FindHandle    FindFirstFileW: FindClose. INVALID_HANDLE_VALUE (and null) are empty.
//   RegKey        registry keys: RegCloseKey. Null is empty.
//   GdiObject<T>  fonts, brushes, bitmaps, pens, regions: DeleteObject. Null is empty.
//   MemoryDc      CreateCompatibleDC: DeleteDC.
//   WindowDc      GetDC(wnd): ReleaseDC(wnd, dc); made by GetWindowDc.
//   GlobalMemory  GlobalAlloc: GlobalFree (release() it once the clipboard owns it).
//   LocalMemory<T> what the system hands out for LocalFree (CommandLineToArgvW's array).
//
// SelectObjectScope and SavedDc put a DC's state back on scope exit.
#include <windows.h>

#include "zkbase/unique_handle.h"

namespace zk {

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    void Close(Type h) const noexcept { ::CloseHandle(h); }
};
using KernelHandle = UniqueHandle<KernelHandleTraits>;

struct FindHandleTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    void Close(Type h) const noexcept { ::FindClose(h); }
};
using FindHandle = UniqueHandle<FindHandleTraits>;

struct RegKeyTraits {
    using Type = HKEY;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    void Close(Type h) const noexcept { ::RegCloseKey(h); }
};
using RegKey = UniqueHandle<RegKeyTraits>;

template <class T>
struct GdiObjectTraits {
    using Type = T;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    void Close(Type h) const noexcept { ::DeleteObject(h); }
};
template <class T>
using GdiObject = UniqueHandle<GdiObjectTraits<T>>;
using FontHandle = GdiObject<HFONT>;
using BrushHandle = GdiObject<HBRUSH>;
using BitmapHandle = GdiObject<HBITMAP>;
using PenHandle = GdiObject<HPEN>;
using RegionHandle = GdiObject<HRGN>;

struct MemoryDcTraits {
    using Type = HDC;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    void Close(Type h) const noexcept { ::DeleteDC(h); }
};
using MemoryDc = UniqueHandle<MemoryDcTraits>;

struct WindowDcTraits {
    HWND window = nullptr;
    using Type = HDC;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    void Close(Type h) const noexcept { ::ReleaseDC(window, h); }
};
using WindowDc = UniqueHandle<WindowDcTraits>;
// The DC of a window's client area (of the screen for null), released with that window.
inline WindowDc GetWindowDc(HWND window) { return WindowDc(::GetDC(window), WindowDcTraits{window}); }

struct GlobalMemoryTraits {
    using Type = HGLOBAL;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    void Close(Type h) const noexcept { ::GlobalFree(h); }
};
using GlobalMemory = UniqueHandle<GlobalMemoryTraits>;

template <class T>
struct LocalMemoryTraits {
    using Type = T;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    void Close(Type h) const noexcept { ::LocalFree(reinterpret_cast<HLOCAL>(h)); }
};
template <class T>
using LocalMemory = UniqueHandle<LocalMemoryTraits<T>>;

// Selects an object into a DC and selects the previous one back on scope exit.
class SelectObjectScope {
public:
    SelectObjectScope(HDC dc, HGDIOBJ obj) noexcept : dc_(dc), old_(obj ? ::SelectObject(dc, obj) : nullptr) {}
    ~SelectObjectScope() {
        if (old_) ::SelectObject(dc_, old_);
    }
    SelectObjectScope(const SelectObjectScope&) = delete;
    SelectObjectScope& operator=(const SelectObjectScope&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// SaveDC now, RestoreDC on scope exit (around a clipped drawing step).
class SavedDc {
public:
    explicit SavedDc(HDC dc) noexcept : dc_(dc), id_(::SaveDC(dc)) {}
    ~SavedDc() {
        if (id_) ::RestoreDC(dc_, id_);
    }
    SavedDc(const SavedDc&) = delete;
    SavedDc& operator=(const SavedDc&) = delete;

private:
    HDC dc_;
    int id_;
};

}  // namespace zk
