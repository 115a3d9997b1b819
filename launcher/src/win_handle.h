#pragma once
// Owns a kernel handle and closes it once.
#include <windows.h>

class WinHandle {
public:
    WinHandle() = default;
    explicit WinHandle(HANDLE h) : h_(h) {}
    ~WinHandle() { reset(); }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;
    WinHandle(WinHandle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    WinHandle& operator=(WinHandle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.h_;
            o.h_ = nullptr;
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    // CreateFileW fails with INVALID_HANDLE_VALUE, most other calls with null.
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};
