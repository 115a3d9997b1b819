#pragma once
// A connected byte stream (plain TCP or TLS). Waits are bounded by the rule set last.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zknet {

enum class IoStatus { Ok, Eof, Timeout, Error };

class Stream {
public:
    virtual ~Stream() = default;
    // Reads 1..cap bytes (Ok), or reports why none came.
    virtual IoStatus Read(char* buf, size_t cap, size_t* got) = 0;
    virtual IoStatus WriteAll(const char* data, size_t size) = 0;
    // Every following wait ends at this monotonic time (milliseconds of the stream's clock).
    virtual void UseDeadline(uint64_t deadline_ms) = 0;
    // Every following wait lasts at most this long on its own.
    virtual void UseIdleTimeout(uint32_t ms) = 0;
    // Whatever the rule, nothing waits past this monotonic time (a limit on the whole call).
    virtual void CapWaits(uint64_t deadline_ms) = 0;
    // Current time of the stream's clock, for deadlines.
    virtual uint64_t NowMs() const = 0;
    // What went wrong with the last failed call.
    virtual std::string LastError() const = 0;
    // False when the last Eof was a cut connection rather than an orderly close (TLS without
    // close_notify): a body that runs until the close must not end there.
    virtual bool EofWasClean() const { return true; }
    // From another thread: ends every wait of this stream at once (the connection is shut
    // down); the owner's next call fails.
    virtual void Abort() {}
};

}  // namespace zknet
