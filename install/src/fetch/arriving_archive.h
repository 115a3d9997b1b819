#pragma once
// The archive while it is being downloaded, as the installation reads it: each read waits until
// its bytes are in the file, so that the items can be installed as they arrive. The download
// tells what is still missing; the installation may commit only once the download has ended
// well (Whole: the whole archive in and checked, or for the full package's local copy, every part
// it needs). Bytes of a download that started again from byte 0 (the server's archive changed)
// are void: every read and Whole fail from then on, and the installation that read them is taken
// back.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive_source.h"
#include "byte_ranges.h"
#include "zkbase/handles.h"

class ArrivingArchive final : public ArchiveSource {
public:
    // path: where the download writes the archive of size bytes; stopped: the player left (reads
    // and waits then end with E_ABORT).
    ArrivingArchive(std::wstring path, uint64_t size, std::function<bool()> stopped);
    ArrivingArchive(const ArrivingArchive&) = delete;
    ArrivingArchive& operator=(const ArrivingArchive&) = delete;

    // The download's side. What of the archive is not in the file yet (a list that may name
    // bytes already there, never leaving out a missing one).
    void Missing(const std::vector<ByteSpan>& missing);
    // The file is about to be cut or replaced: what was read of it is void.
    void Restarting();
    // The download ended: whole when it brought all it was to bring (checked where the manifest
    // says how). Bytes it did not bring are never read after that.
    void End(bool whole);
    // Nothing more is needed of the download (the installation failed): it stops.
    void Abandon();
    // The player left or the download was abandoned; the stop event is set from then on.
    bool Stopped() const;
    // Set once the download is to stop: the network library's stop_event, which also ends a
    // connection still being made or waiting for its head.
    HANDLE StopEvent() const { return stopEvent_.get(); }

    // The installation's side. Whether the span is in the file now.
    bool Has(ByteSpan span) const;
    // Waits up to ms for more bytes; false once no more will come (the download ended, its
    // bytes went void, or the player left).
    bool WaitForMore(uint32_t ms);
    // Waits for the download's end: true when the archive is whole and checked and nothing read
    // was void. False at once when the player leaves.
    bool Whole();
    // The download started again from byte 0 at some point.
    bool Restarted() const;
    // Bytes in the file now (for the progress of what is already there).
    uint64_t Present() const;
    // The extraction is over: the read handle goes, so that the commit can delete the file.
    void CloseFile();

    // ArchiveSource: waits for the bytes (S_OK), or fails once they can no longer come.
    uint64_t Size() const override { return size_; }
    HRESULT ReadAt(uint64_t pos, void* data, uint32_t size, uint32_t* got) override;

private:
    enum class State { kArriving, kWhole, kFailed, kVoid };
    // Holding the lock: the failure a read or a wait answers now, S_OK while the bytes may come.
    HRESULT EndedLocked() const;

    const std::wstring path_;
    const uint64_t size_;
    std::function<bool()> stopped_;
    std::atomic<bool> abandoned_{false};
    zk::KernelHandle stopEvent_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    ByteRangeSet present_;
    uint64_t generation_ = 0;  // counts the changes a waiter looks for
    State state_ = State::kArriving;
    bool restarted_ = false;
    zk::KernelHandle file_;  // opened at the first read, closed before a restart cuts the file
};

// The thread that brings an arriving archive ends before what it uses goes, whatever happens on
// the installation's thread: the arrival abandoned, then the thread joined.
class ArrivalJoiner {
public:
    ArrivalJoiner(std::thread& thread, ArrivingArchive& arriving) : thread_(thread), arriving_(arriving) {}
    ArrivalJoiner(const ArrivalJoiner&) = delete;
    ArrivalJoiner& operator=(const ArrivalJoiner&) = delete;
    ~ArrivalJoiner() {
        if (!thread_.joinable()) return;
        arriving_.Abandon();
        thread_.join();
    }

private:
    std::thread& thread_;
    ArrivingArchive& arriving_;
};
