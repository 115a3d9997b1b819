#pragma once
// Collects OutputDebugString lines the way a debugger-less monitor does: through the
// DBWIN_BUFFER shared memory and its two events. Only one listener can exist per session.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zkbase/handles.h"

namespace zktest {

class DebugListener {
public:
    DebugListener();
    ~DebugListener();
    DebugListener(const DebugListener&) = delete;
    DebugListener& operator=(const DebugListener&) = delete;

    // False when the shared objects could not be made or another listener owns them.
    bool ok() const { return ok_; }
    // Lines written so far by one process, in order (ANSI text as the channel carries it).
    std::vector<std::string> Lines(DWORD pid) const;
    // Waits up to timeout_ms until the process has written at least count lines.
    bool WaitForLines(DWORD pid, size_t count, DWORD timeout_ms) const;
    void Clear();

    // The lines this process writes while f runs, in order.
    template <typename F>
    std::vector<std::string> OwnLinesDuring(F&& f) {
        Clear();
        f();
        return OwnLinesSoFar();
    }
    // The lines this process has written since the last Clear: a marker line written now makes
    // sure every earlier one has arrived.
    std::vector<std::string> OwnLinesSoFar() const;

private:
    void Loop();

    struct Line {
        DWORD pid;
        std::string text;
    };
    zk::KernelHandle mapping_;
    zk::KernelHandle buffer_ready_;
    zk::KernelHandle data_ready_;
    const char* view_ = nullptr;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<Line> lines_;
    std::thread thread_;
};

}  // namespace zktest
