// The OpenSSL owners free with the object's own free function (a BIO's free callback sees it).
#include <gtest/gtest.h>

#include "zkbase/openssl.h"

namespace {

int g_frees = 0;

long CountFree(BIO*, int oper, const char*, size_t, int, long, int, size_t*) {
    if (oper == BIO_CB_FREE) ++g_frees;
    return 1;
}

TEST(OpenSsl, OwnersFreeTheirObject) {
    {
        zk::BioPtr bio(BIO_new(BIO_s_mem()));
        ASSERT_TRUE(bio);
        BIO_set_callback_ex(bio.get(), CountFree);
    }
    EXPECT_EQ(g_frees, 1);
    zk::SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    ASSERT_TRUE(ctx);
    zk::SslPtr ssl(SSL_new(ctx.get()));
    EXPECT_TRUE(ssl);
    zk::X509StorePtr store(X509_STORE_new());
    EXPECT_TRUE(store);
    zk::EvpMdCtxPtr md(EVP_MD_CTX_new());
    EXPECT_TRUE(md);
}

}  // namespace
