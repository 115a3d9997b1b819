/*
 * Plays the reader's side of the debug output channel: a background thread takes each message out
 * of shared memory and appends it, with its process id, to a list guarded by a mutex. Queries copy
 * from that list under the lock, and the waiting calls poll those copies. The two events pass the
 * single buffer back and forth between writer and reader.
 */
#include "debug_listener.h"

#include <algorithm>
#include <cstring>

namespace zktest {

DebugListener::DebugListener() {
    mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER"));
    // Has to be read before the event calls below replace the last error.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    buffer_ready_.reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
    data_ready_.reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
    if (mapping_) view_ = static_cast<const char*>(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
    ok_ = !existed && view_ && buffer_ready_ && data_ready_;
    if (ok_) thread_ = std::thread([this] { Loop(); });
}

DebugListener::~DebugListener() {
    stop_ = true;
    // The thread reads view_, so it must have ended before the view is unmapped. Its 50 ms wait
    // bounds how long it takes to notice stop_.
    if (thread_.joinable()) thread_.join();
    if (view_) UnmapViewOfFile(view_);
}

void DebugListener::Loop() {
    SetEvent(buffer_ready_.get());
    while (!stop_) {
        if (WaitForSingleObject(data_ready_.get(), 50) != WAIT_OBJECT_0) continue;
        Line line;
        std::memcpy(&line.pid, view_, sizeof(DWORD));
        const char* text = view_ + sizeof(DWORD);
        // The buffer is a DWORD process id followed by text, so at most 4092 bytes are scanned
        // even when no terminator is there.
        line.text.assign(text, strnlen(text, 4096 - sizeof(DWORD)));
        {
            std::lock_guard<std::mutex> lock(mu_);
            lines_.push_back(std::move(line));
        }
        // Signalled only after the copy, since the next writer may then overwrite the buffer.
        SetEvent(buffer_ready_.get());
    }
}

std::vector<std::string> DebugListener::Lines(DWORD pid) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.pid == pid) out.push_back(l.text);
    return out;
}

bool DebugListener::WaitForLines(DWORD pid, size_t count, DWORD timeout_ms) const {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
        if (Lines(pid).size() >= count) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(10);
    }
}

std::vector<std::string> DebugListener::OwnLinesSoFar() const {
    static const char kMarker[] = "--zktest-end--";
    OutputDebugStringA(kMarker);
    const DWORD pid = GetCurrentProcessId();
    const ULONGLONG end = GetTickCount64() + 5000;
    for (;;) {
        std::vector<std::string> lines = Lines(pid);
        const bool complete = !lines.empty() && lines.back() == kMarker;
        if (complete || GetTickCount64() >= end) {
            // Removes every marker, also those left by earlier calls without a Clear between them.
            lines.erase(std::remove(lines.begin(), lines.end(), kMarker), lines.end());
            return lines;
        }
        Sleep(10);
    }
}

void DebugListener::Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
}

}  // namespace zktest
