#pragma once
// Makes finished files durable (FlushFileBuffers) on threads of their own while the extraction
// goes on, so that writing the new version to disk overlaps with decoding it. Several flushes in
// flight let the file system commit them together instead of one journal commit per file.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BackgroundFlush {
public:
    BackgroundFlush();
    ~BackgroundFlush();  // waits for the thread
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Queues a finished file (flushed at once when no thread could be started).
    void Add(const std::wstring& path);
    // Waits until every queued file is flushed; true when all of them were. A file that no
    // longer exists counts as flushed (it was replaced later in the same run).
    bool Finish();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::wstring> queue_;
    bool closing_ = false;
    bool ok_ = true;
    std::vector<std::thread> threads_;
};

// Flushes one file's data and metadata to disk. True when it worked or the file is gone.
bool FlushFileToDisk(const std::wstring& path);
