#pragma once
// Ownership of a Windows file handle.
#include <windows.h>

namespace zknet {

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    ~UniqueHandle() {
        if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

private:
    HANDLE h_;
};

}  // namespace zknet
