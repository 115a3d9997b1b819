#pragma once
// Trust anchors for every TLS connection: the built-in public roots (plus the build's test root,
// if any). The Windows certificate store and OpenSSL's default paths are never consulted.
#include <openssl/ssl.h>

namespace zknet::roots {

// Makes ctx verify against the built-in roots (plus the build's test root, if any). Thread-safe;
// one read-only store per process, roots decoded lazily.
bool ConfigureTrust(SSL_CTX* ctx);

}  // namespace zknet::roots
