// The embedded root set and the process-wide trust store that ConfigureTrust installs.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "roots.h"
#include "roots_detail.h"
#include "test_env.h"
#include "zkbase/openssl.h"

namespace {

using namespace zknet::roots;
using zk::X509Ptr;
using CtxPtr = zk::SslCtxPtr;

// Reading stops at the first failure of PEM_read_bio_X509, be it the end of the input or a damaged
// certificate, so callers assert the count they expect before they index the result.
std::vector<X509Ptr> LoadPem(const char* name) {
    std::string pem = zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_TEST_PKI") + "/" + name));
    std::vector<X509Ptr> out;
    // The memory BIO reads pem in place without copying, so pem must outlive it; declared earlier,
    // it is destroyed later.
    const zk::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) out.emplace_back(x);
    // The loop ends by a failed read, which leaves an error in the thread's OpenSSL queue; left
    // there, it could be taken for the error of a later call.
    ERR_clear_error();
    return out;
}

// Verifies chain[0] with the rest as untrusted intermediates against ctx's store; returns the
// verification error (X509_V_OK on success).
int Verify(SSL_CTX* ctx, const std::vector<X509Ptr>& chain) {
    // The stack borrows the pointers from chain: sk_X509_free below frees the stack alone, and the
    // certificates stay with their X509Ptr owners.
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (size_t i = 1; i < chain.size(); ++i) sk_X509_push(untrusted, chain[i].get());
    X509_STORE_CTX* vctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(vctx, SSL_CTX_get_cert_store(ctx), chain[0].get(), untrusted);
    int ok = X509_verify_cert(vctx);
    int err = X509_STORE_CTX_get_error(vctx);
    X509_STORE_CTX_free(vctx);
    sk_X509_free(untrusted);
    // A refusal without an error code becomes -1, so it cannot be read as X509_V_OK, which is 0.
    return ok == 1 ? X509_V_OK : (err == X509_V_OK ? -1 : err);
}

CtxPtr TrustingContext() {
    CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (ctx && !ConfigureTrust(ctx.get())) ctx.reset();
    return ctx;
}

// A full TLS handshake with the nginx fixture; returns the verification result.
long HandshakeWithNginx(SSL_CTX* ctx) {
    std::string target = "127.0.0.1:" + std::to_string(zktest::NginxPort());
    const zk::SslPtr ssl(SSL_new(ctx));
    BIO* conn = BIO_new_connect(target.c_str());
    SSL_set_bio(ssl.get(), conn, conn);  // the SSL owns the connection from here
    SSL_set1_host(ssl.get(), "127.0.0.1");
    // A client whose verify mode is SSL_VERIFY_NONE finishes the handshake even with a bad chain,
    // so the stored verify result is read as well; -1 stands for a handshake that did not finish.
    long result = SSL_connect(ssl.get()) == 1 ? SSL_get_verify_result(ssl.get()) : -1;
    if (result == -1) ADD_FAILURE() << "handshake failed: " << ERR_error_string(ERR_get_error(), nullptr);
    ERR_clear_error();
    return result;
}

}  // namespace

TEST(EmbeddedRoots, EveryBlobDecodesAndIsIndexedByItsSubjectHash) {
    ASSERT_GT(data::kRootCount, 100u);
    bool test_root_present = false;
    for (size_t i = 0; i < data::kRootCount; ++i) {
        const data::Root& r = data::kRoots[i];
        // d2i_X509 moves p past the bytes it parsed, so p ends at r.der + r.size just when the
        // blob is exactly one certificate.
        const unsigned char* p = r.der;
        X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(r.size)));
        ASSERT_TRUE(cert) << "root " << i << " does not parse";
        EXPECT_EQ(r.der + r.size, p) << "root " << i << " has trailing bytes";
        int ok = 0;
        unsigned long hash = X509_NAME_hash_ex(X509_get_subject_name(cert.get()), nullptr, nullptr, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(r.subject_hash, static_cast<uint32_t>(hash)) << "root " << i;
        if (i > 0) {
            // Equal neighbours pass, since two subjects may share one 32-bit hash.
            EXPECT_LE(data::kRoots[i - 1].subject_hash, r.subject_hash) << "index not sorted";
        }
        // Zeroed so that a root without a common name leaves an empty string to compare.
        char cn[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
        if (std::string(cn) == "Zorvik Test Root CA") test_root_present = true;
    }
    EXPECT_TRUE(test_root_present) << "the test build must trust its test root";
    EXPECT_FALSE(ConfigureTrust(nullptr));
}

TEST(SharedStore, DecodesOnlyTheRootsThatChainsAskFor) {
    std::vector<X509Ptr> chain = LoadPem("server.chain.pem");
    ASSERT_EQ(2u, chain.size());
    CtxPtr ctx = TrustingContext();
    ASSERT_TRUE(ctx);
    // The count belongs to the whole process, so this holds only while no earlier test in the same
    // process has verified a chain; it also shows that ConfigureTrust alone decodes nothing.
    ASSERT_EQ(0u, DecodedRootCount());

    // First use from several threads at once: every verification succeeds, one root decoded.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            CtxPtr own = TrustingContext();
            if (!own || Verify(own.get(), chain) != X509_V_OK) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(1u, DecodedRootCount());

    // Real handshakes on two contexts share the store: nothing more is decoded.
    EXPECT_EQ(X509_V_OK, HandshakeWithNginx(ctx.get()));
    CtxPtr second = TrustingContext();
    ASSERT_TRUE(second);
    EXPECT_EQ(X509_V_OK, HandshakeWithNginx(second.get()));
    EXPECT_EQ(1u, DecodedRootCount());
}

TEST(SharedStore, RootsOutsideTheEmbeddedSetAreNotTrusted) {
    CtxPtr ctx = TrustingContext();
    ASSERT_TRUE(ctx);
    std::vector<X509Ptr> untrusted = LoadPem("untrusted.chain.pem");  // leaf + its own root
    ASSERT_EQ(2u, untrusted.size());
    std::vector<X509Ptr> leaf_only;
    leaf_only.push_back(X509Ptr(X509_dup(untrusted[0].get())));

    // With its own root supplied the chain is complete but ends in a self-signed certificate the
    // store lacks; with the leaf alone no issuer is found at all. Hence two different errors.
    EXPECT_EQ(X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, Verify(ctx.get(), untrusted));
    EXPECT_EQ(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, Verify(ctx.get(), leaf_only));

    // The same root installed in the Windows store changes nothing.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    ASSERT_NE(nullptr, store);
    unsigned char* der = nullptr;
    int len = i2d_X509(untrusted[1].get(), &der);
    PCCERT_CONTEXT added = nullptr;
    // Replacing lets the test run again after an interrupted run left the root behind.
    BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, len,
                                               CERT_STORE_ADD_REPLACE_EXISTING, &added);
    OPENSSL_free(der);
    ASSERT_TRUE(ok) << "could not add the root to the Windows store: " << GetLastError();
    // The result is kept and checked after the clean-up, so a failed check does not leave the test
    // root trusted by the user's Windows account.
    int with_windows_root = Verify(ctx.get(), untrusted);
    CertDeleteCertificateFromStore(added);  // frees `added`
    CertCloseStore(store, 0);
    EXPECT_EQ(X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, with_windows_root);
}
