/*
 * Resolves a host name, connects to one of its addresses, and moves bytes over the resulting
 * non-blocking socket. ConnectTcp and the stream's RetryOrFail both wait in WaitSocket, so a
 * deadline, an abort event or a stop event ends either kind of wait in the same way. Read and
 * WriteAll try the socket call first and wait only when it would block, then try again. Failures
 * travel through the thread's last Winsock error, which has to be read before another Winsock call
 * replaces it.
 */
#include "tcp.h"

#include <climits>

#include "log.h"
#include "zkbase/handles.h"

namespace zknet {
namespace {

std::string AddressText(const sockaddr* sa, int len) {
    char host[NI_MAXHOST] = "";
    char serv[NI_MAXSERV] = "";
    if (getnameinfo(sa, static_cast<socklen_t>(len), host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return sa->sa_family == AF_INET6 ? std::string("[") + host + "]:" + serv : std::string(host) + ":" + serv;
}

}  // namespace

uint64_t MonotonicMs() { return GetTickCount64(); }

// The system's message ends in a full stop and a line break, which are trimmed so the text fits
// inside parentheses; a code without a message gives just "os error" and the number.
std::string WinsockErrorText(int code) {
    char buf[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, buf, sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ' || buf[n - 1] == '.')) buf[--n] = 0;
    std::string text = "os error " + std::to_string(code);
    if (n > 0) text += " (" + std::string(buf, n) + ")";
    return text;
}

// The wait is on an event the socket signals (WSAEventSelect), which has a time-out of its own:
// under Wine 8 a select() on a socket the peer resets during the wait now and then blocks for
// ever, past its time-out. Events are recorded as they stand when the event is chosen (data
// already there, a connection already closed), so nothing that happened before is missed.
bool WaitSocket(SOCKET s, bool for_write, uint64_t until_ms, bool* timed_out, HANDLE abort, HANDLE stop) {
    *timed_out = false;
    const zk::KernelHandle event(WSACreateEvent());
    if (!event) return false;
    // FD_CONNECT lets the same wait serve a connection under way, and FD_CLOSE ends either wait
    // when the peer closes.
    const long wanted = for_write ? FD_WRITE | FD_CONNECT | FD_CLOSE : FD_READ | FD_OOB | FD_CLOSE;
    if (WSAEventSelect(s, event.get(), wanted) != 0) return false;
    bool ready = false, aborted = false;
    for (;;) {
        const uint64_t now = MonotonicMs();
        if (now >= until_ms) {
            *timed_out = true;
            break;
        }
        const uint64_t left = until_ms - now;
        // The socket's event comes first because the lowest signalled index is returned: data that
        // is ready wins over an abort set at the same moment.
        HANDLE handles[3] = {event.get()};
        DWORD count = 1;
        if (abort) handles[count++] = abort;
        if (stop) handles[count++] = stop;
        // The clamp keeps a far deadline from being cut to 32 bits (0x100000005 ms would become 5)
        // or turning into INFINITE. A wait that ends early by it just goes round again.
        const DWORD w = WaitForMultipleObjects(count, handles, FALSE,
                                               left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left));
        if (w == WAIT_OBJECT_0) {
            ready = true;  // ready, or an error the next call reports
            break;
        }
        if (w > WAIT_OBJECT_0 && w < WAIT_OBJECT_0 + count) {
            aborted = true;
            break;
        }
        // A time-out goes back to the clock check, the one place that sets timed_out; a failed
        // wait leaves with both flags false.
        if (w != WAIT_TIMEOUT) break;
    }
    // The socket stays non-blocking, without the event; the caller may still read the error.
    const int error = aborted ? WSAECONNABORTED : WSAGetLastError();
    WSAEventSelect(s, nullptr, 0);
    // Put back because the WSAEventSelect call above may have changed it.
    WSASetLastError(error);
    return ready;
}

bool ConnectTcp(const std::string& host, uint16_t port, uint64_t deadline_ms, zk::UniqueSocket* out,
                std::string* peer, Failure* failure, HANDLE stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* raw = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw);
    const zk::AddrInfoList list(raw);
    if (rc != 0 || !list)
        return Fail(failure, FailureKind::Dns, "No ip address for " + host, {}, rc ? WinsockErrorText(rc) : "");
    std::string last = "no address could be tried";
    for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        std::string addr = AddressText(ai->ai_addr, static_cast<int>(ai->ai_addrlen));
        // The deadline is shared by all addresses, so a slow one leaves less time, or none, for
        // those after it.
        if (MonotonicMs() >= deadline_ms) {
            last = addr + ": connect timed out";
            break;
        }
        ZK_LOG(log::Level::Debug, "zk_net::client", "connecting to " + addr);
        zk::UniqueSocket s(socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol));
        if (!s) {
            last = addr + ": " + WinsockErrorText(WSAGetLastError());
            continue;
        }
        // Set before connect, which then returns at once with WSAEWOULDBLOCK and leaves the
        // waiting to WaitSocket and its deadline.
        u_long nonblocking = 1;
        ioctlsocket(s.get(), FIONBIO, &nonblocking);
        BOOL nodelay = TRUE;
        setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
        if (connect(s.get(), ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
            int err = WSAGetLastError();
            if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) {
                last = addr + ": " + WinsockErrorText(err);
                continue;
            }
            bool timed_out = false;
            if (!WaitSocket(s.get(), true, deadline_ms, &timed_out, nullptr, stop)) {
                last = addr + (timed_out ? std::string(": connect timed out") : ": " + WinsockErrorText(WSAGetLastError()));
                // Stopped: no other address is tried.
                if (stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) break;
                continue;
            }
            // The wait also ends when the attempt was refused, so SO_ERROR tells success from
            // failure.
            int so_error = 0;
            int len = sizeof so_error;
            getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
            if (so_error != 0) {
                last = addr + ": " + WinsockErrorText(so_error);
                continue;
            }
        }
        *peer = addr;
        *out = std::move(s);
        ZK_LOG(log::Level::Debug, "zk_net::client", "connected to " + addr);
        return true;
    }
    // Only the last address's error is reported; earlier ones are overwritten.
    return Fail(failure, FailureKind::Connect, "Connect error", {}, last);
}

// Must directly follow the failed recv or send, whose error it takes from the thread.
IoStatus TcpStream::RetryOrFail(bool write) {
    const int err = WSAGetLastError();
    if (err == WSAEINTR) return IoStatus::Ok;
    if (err != WSAEWOULDBLOCK) {
        error_ = WinsockErrorText(err);
        return IoStatus::Error;
    }
    bool timed_out = false;
    if (WaitSocket(sock_.get(), write, wait_.Until(), &timed_out, abort_.get(), stop_)) return IoStatus::Ok;
    error_ = timed_out ? "timed out" : WinsockErrorText(WSAGetLastError());
    return timed_out ? IoStatus::Timeout : IoStatus::Error;
}

IoStatus TcpStream::Read(char* buf, size_t cap, size_t* got) {
    *got = 0;
    if (wait_.Expired()) {
        error_ = "timed out";
        return IoStatus::Timeout;
    }
    // recv takes an int, so a larger cap is reduced; a short read is allowed. A cap of 0 would
    // make recv return 0 and look like Eof.
    int want = cap > INT_MAX ? INT_MAX : static_cast<int>(cap);
    for (;;) {
        int n = recv(sock_.get(), buf, want, 0);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return IoStatus::Ok;
        }
        if (n == 0) return IoStatus::Eof;
        const IoStatus st = RetryOrFail(false);
        if (st != IoStatus::Ok) return st;
    }
}

// send may accept only part, so the loop advances by what was taken. After a failure the caller
// can't tell how much went out.
IoStatus TcpStream::WriteAll(const char* data, size_t size) {
    while (size > 0) {
        int want = size > INT_MAX ? INT_MAX : static_cast<int>(size);
        int n = send(sock_.get(), data, want, 0);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        const IoStatus st = RetryOrFail(true);
        if (st != IoStatus::Ok) return st;
    }
    return IoStatus::Ok;
}

}  // namespace zknet
