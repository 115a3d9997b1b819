// One X509_STORE per process, shared read-only by every TLS context. Its lookup decodes an
// embedded root only when a chain asks for that subject: decoding the whole set up front would
// cost the first handshake well over 100 ms under Wine.
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "roots.h"
#include "roots_detail.h"
#include "zkbase/openssl.h"

namespace zknet::roots {
namespace {

struct TrustStore {
    zk::X509StorePtr store;
    std::mutex decode_mu;
    std::vector<zk::X509Ptr> certs;  // per embedded root: decoded certificate (our reference)
    std::vector<bool> tried;   // per embedded root: decoding attempted
    std::atomic<size_t> decoded{0};
};

std::atomic<TrustStore*> g_trust{nullptr};

bool SameSubject(const X509* cert, const X509_NAME* name) {
    return X509_NAME_cmp(X509_get_subject_name(cert), name) == 0;
}

// Called by the verifier only for subjects not yet in the store.
int FindAndAdd(X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
    TrustStore* ts = g_trust.load(std::memory_order_acquire);
    if (!ts || type != X509_LU_X509 || !name) return 0;
    int ok = 0;
    const auto hash = static_cast<uint32_t>(X509_NAME_hash_ex(name, nullptr, nullptr, &ok));
    if (!ok) return 0;
    const data::Root* begin = data::kRoots;
    const data::Root* end = data::kRoots + data::kRootCount;
    const data::Root* first = std::lower_bound(
        begin, end, hash, [](const data::Root& r, uint32_t h) { return r.subject_hash < h; });
    const data::Root* last = std::upper_bound(
        first, end, hash, [](uint32_t h, const data::Root& r) { return h < r.subject_hash; });
    if (first == last) return 0;

    X509* found = nullptr;
    std::lock_guard<std::mutex> lock(ts->decode_mu);
    for (const data::Root* r = first; r != last; ++r) {
        size_t i = static_cast<size_t>(r - begin);
        if (!ts->tried[i]) {
            ts->tried[i] = true;
            const unsigned char* p = r->der;
            zk::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(r->size)));
            if (cert && p == r->der + r->size && X509_STORE_add_cert(ts->store.get(), cert.get())) {
                ts->certs[i] = std::move(cert);
                ts->decoded.fetch_add(1);
            }
        }
        if (ts->certs[i] && !found && SameSubject(ts->certs[i].get(), name)) found = ts->certs[i].get();
    }
    if (!found || !X509_OBJECT_set1_X509(ret, found)) return 0;
    // The caller takes its own reference on what it gets; the store keeps the certificate alive.
    X509_free(found);
    return 1;
}

// Runs inside OpenSSL's C code: nothing may be thrown through it.
int GetBySubject(X509_LOOKUP*, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
    try {
        return FindAndAdd(type, name, ret);
    } catch (...) {
        return 0;
    }
}

TrustStore* CreateTrustStore() {
    std::unique_ptr<TrustStore> ts(new (std::nothrow) TrustStore);
    if (!ts) return nullptr;
    try {
        ts->certs.resize(data::kRootCount);
        ts->tried.assign(data::kRootCount, false);
    } catch (...) {
        return nullptr;
    }
    // The method is referenced by the store's lookup for the life of the process.
    X509_LOOKUP_METHOD* method = X509_LOOKUP_meth_new("zk_net embedded roots");
    if (!method || !X509_LOOKUP_meth_set_get_by_subject(method, GetBySubject)) {
        X509_LOOKUP_meth_free(method);
        return nullptr;
    }
    ts->store.reset(X509_STORE_new());
    if (!ts->store || !X509_STORE_add_lookup(ts->store.get(), method)) {
        X509_LOOKUP_meth_free(method);
        return nullptr;
    }
    return ts.release();
}

TrustStore* Shared() {
    static std::once_flag once;
    try {
        std::call_once(once, [] { g_trust.store(CreateTrustStore(), std::memory_order_release); });
    } catch (...) {
        return nullptr;
    }
    return g_trust.load(std::memory_order_acquire);
}

}  // namespace

bool ConfigureTrust(SSL_CTX* ctx) {
    if (!ctx) return false;
    TrustStore* ts = Shared();
    if (!ts) return false;
    SSL_CTX_set1_cert_store(ctx, ts->store.get());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return true;
}

size_t DecodedRootCount() {
    TrustStore* ts = g_trust.load(std::memory_order_acquire);
    return ts ? ts->decoded.load() : 0;
}

}  // namespace zknet::roots
