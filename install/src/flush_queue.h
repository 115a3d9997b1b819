#pragma once
// Makes the files an installation wrote durable (FlushFileBuffers) before the old version goes.
// The files are only noted while the extraction runs and flushed together at the end on a few
// threads: flushes in flight at the same time let the file system commit them together, and a
// flush running beside the extraction would slow every write of it.
#include <string>
#include <vector>

class FlushQueue {
public:
    void Add(const std::wstring& path) { paths_.push_back(path); }
    // Flushes every noted file; true when all of them were. A file that no longer exists fails:
    // something took it away after it was written.
    bool FlushAll();

private:
    std::vector<std::wstring> paths_;
};

// Flushes one file's data and metadata to disk. True when it worked.
bool FlushFileToDisk(const std::wstring& path);
