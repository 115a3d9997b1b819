#pragma once
// Makes the files an installation wrote durable before the old version goes. The files are only
// noted while the extraction runs and flushed together at the end: where the system allows it,
// with one flush of the whole volume (FlushFileBuffers on the volume, which needs the
// administrator rights the launcher runs with); elsewhere each file on its own, a few at a time,
// since flushes in flight together let the file system commit them together. A flush running
// beside the extraction would slow every write of it.
#include <string>
#include <vector>

class FlushQueue {
public:
    void Add(const std::wstring& path) { paths_.push_back(path); }
    // Flushes every noted file (folder: where they were written); true when all of them are on
    // disk. A file that no longer exists fails: something took it away after it was written.
    // *failed (when given) receives a file that did not reach the disk.
    bool FlushAll(const std::wstring& folder, std::wstring* failed = nullptr);

private:
    std::vector<std::wstring> paths_;
};

// Flushes one file's data and metadata to disk. True when it worked.
bool FlushFileToDisk(const std::wstring& path);

// Flushes everything written to the volume that holds folder. False where the volume cannot be
// opened or flushed (no administrator rights, a network share, Wine).
bool FlushVolumeOf(const std::wstring& folder);
