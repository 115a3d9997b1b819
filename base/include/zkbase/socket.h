#pragma once
// Winsock owners: a socket closed with closesocket (INVALID_SOCKET is empty) and the result list
// of getaddrinfo. Link ws2_32 where this is used.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "zkbase/unique_handle.h"

namespace zk {

struct SocketTraits {
    using Type = SOCKET;
    static Type Invalid() noexcept { return INVALID_SOCKET; }
    static bool IsValid(Type s) noexcept { return s != INVALID_SOCKET; }
    void Close(Type s) const noexcept { ::closesocket(s); }
};
using UniqueSocket = UniqueHandle<SocketTraits>;

struct AddrInfoFree {
    void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

}  // namespace zk
