/*
 * Closes the search handle once, in the destructor: copying is deleted, and a failed search
 * (INVALID_HANDLE_VALUE) has nothing to close.
 */
#pragma once
// Owns a FindFirstFileW enumeration.
#include <windows.h>

class FindHandle {
public:
    explicit FindHandle(HANDLE h) : h_(h) {}
    ~FindHandle() {
        if (valid()) FindClose(h_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};
