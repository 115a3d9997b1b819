#pragma once
// Owners for OpenSSL objects, freed with their own free functions. Header only: the base
// library itself links no OpenSSL; include this only where OpenSSL is linked (zk_net).
//     zk::SslPtr ssl(SSL_new(ctx));   if (!ssl) ...;   SSL_connect(ssl.get());
// An object that OpenSSL takes over (SSL_set_bio, SSL_CTX_set_cert_store, ...) is handed on
// with release().
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace zk {

template <auto FreeFn>
struct OpenSslFree {
    template <class T>
    void operator()(T* p) const noexcept {
        FreeFn(p);
    }
};

using SslPtr = std::unique_ptr<SSL, OpenSslFree<SSL_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX_free>>;
using SslSessionPtr = std::unique_ptr<SSL_SESSION, OpenSslFree<SSL_SESSION_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free_all>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;

}  // namespace zk
