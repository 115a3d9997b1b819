#pragma once
// One call's client with its Windows connector, shared by zk_http_get and zk_http_download.
#include <memory>

#include "client.h"
#include "idna_win.h"
#include "win_connector.h"

namespace zknet {

struct CallSession {
    WinConnector connector;  // outlives the client and every response
    Client client{&connector, WindowsIdnaToAscii};
};

const char kHttpTarget[] = "zk_net::http";

}  // namespace zknet
