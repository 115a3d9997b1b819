#pragma once
// Winsock: name resolution, connecting within one shared deadline, and a plain TCP stream.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <string>

#include "failure.h"
#include "stream.h"
#include "zkbase/handles.h"
#include "zkbase/socket.h"

namespace zknet {

uint64_t MonotonicMs();

// WSAStartup/WSACleanup for the lifetime of one client.
class WinsockSession {
public:
    WinsockSession() { ok_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
    ~WinsockSession() {
        if (ok_) WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool ok() const { return ok_; }

private:
    WSADATA data_{};
    bool ok_ = false;
};

// How long the next wait may last: a fixed deadline or a silence limit, never past the cap.
struct WaitRule {
    bool fixed = true;
    uint64_t deadline_ms = 0;
    uint32_t idle_ms = 0;
    uint64_t cap_ms = UINT64_MAX;
    void Fixed(uint64_t deadline) {
        fixed = true;
        deadline_ms = deadline;
    }
    void Idle(uint32_t ms) {
        fixed = false;
        idle_ms = ms;
    }
    uint64_t Until() const {
        uint64_t until = fixed ? deadline_ms : MonotonicMs() + idle_ms;
        return until < cap_ms ? until : cap_ms;
    }
    // A fixed deadline or the cap also ends a phase whose data keeps coming (reads that never wait).
    bool Expired() const {
        uint64_t now = MonotonicMs();
        return (fixed && now >= deadline_ms) || now >= cap_ms;
    }
};

// Waits until s is readable (or writable); false on time-out (*timed_out) or error, and at once
// when abort or stop (manual-reset events, may be null) is set: WSAECONNABORTED.
bool WaitSocket(SOCKET s, bool for_write, uint64_t until_ms, bool* timed_out, HANDLE abort = nullptr,
                HANDLE stop = nullptr);

// Set by another thread to end every wait of a stream at once: a local shutdown() wakes no
// wait on the socket's event (under Wine it is never signalled), so the waits watch this too.
class AbortSignal {
public:
    AbortSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    void Set() {
        if (event_) SetEvent(event_.get());
    }
    HANDLE get() const { return event_.get(); }

private:
    zk::KernelHandle event_;
};

// Resolves host and connects to the first of its addresses that answers before deadline_ms.
// The socket comes back non-blocking. Failures: Dns ("No ip address for <host>") or Connect
// ("Connect error", the last address's error as the cause). stop (may be null): once set, a
// connection still on its way fails at once.
bool ConnectTcp(const std::string& host, uint16_t port, uint64_t deadline_ms, zk::UniqueSocket* out,
                std::string* peer, Failure* failure, HANDLE stop = nullptr);

std::string WinsockErrorText(int code);

class TcpStream : public Stream {
public:
    // stop (may be null): the caller's event that ends every wait, as Abort does.
    explicit TcpStream(zk::UniqueSocket s, HANDLE stop = nullptr) : sock_(std::move(s)), stop_(stop) {}
    IoStatus Read(char* buf, size_t cap, size_t* got) override;
    IoStatus WriteAll(const char* data, size_t size) override;
    void UseDeadline(uint64_t deadline_ms) override { wait_.Fixed(deadline_ms); }
    void UseIdleTimeout(uint32_t ms) override { wait_.Idle(ms); }
    void CapWaits(uint64_t deadline_ms) override { wait_.cap_ms = deadline_ms; }
    uint64_t NowMs() const override { return MonotonicMs(); }
    std::string LastError() const override { return error_; }
    void Abort() override {
        abort_.Set();
        shutdown(sock_.get(), SD_BOTH);
    }

private:
    // After a failed recv/send: Ok to try again (interrupted, or the socket became ready within
    // the waiting rule), otherwise the failure with error_ set.
    IoStatus RetryOrFail(bool write);

    zk::UniqueSocket sock_;
    WaitRule wait_;
    std::string error_;
    AbortSignal abort_;
    HANDLE stop_;
};

}  // namespace zknet
