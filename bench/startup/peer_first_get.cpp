// The peer of the start-up benchmark: a minimal HTTPS GET over the same OpenSSL build, trusting
// only the roots in one PEM file (the one root the server needs, or a whole bundle to show what
// decoding every root up front costs). Same request head as zk_net sends. Prints
// "us=<microseconds> bytes=<body length>"; exit code 0 on a complete 200 response.
//   peer_first_get HOST PORT PATH ROOTS.pem
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string ReadAll(const char* path) {
    std::string out;
    if (FILE* f = std::fopen(path, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

bool TrustPem(SSL_CTX* ctx, const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    int added = 0;
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        added += X509_STORE_add_cert(store, x);
        X509_free(x);
    }
    BIO_free(bio);
    ERR_clear_error();
    return added > 0;
}

SOCKET Connect(const char* host, const char* port) {
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, port, &hints, &res) != 0) return INVALID_SOCKET;
    SOCKET s = INVALID_SOCKET;
    for (addrinfo* a = res; a && s == INVALID_SOCKET; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s != INVALID_SOCKET && connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            closesocket(s);
            s = INVALID_SOCKET;
        }
    }
    freeaddrinfo(res);
    return s;
}

// Status 200 and the whole Content-Length body, or -1.
long long ReadResponse(SSL* ssl) {
    std::string data;
    char buf[16384];
    size_t head_end = std::string::npos;
    long long length = -1;
    for (;;) {
        if (head_end != std::string::npos && length >= 0 &&
            static_cast<long long>(data.size() - head_end) >= length)
            return length;
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return -1;
        data.append(buf, static_cast<size_t>(n));
        if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            head_end += 4;
            if (data.compare(0, 12, "HTTP/1.1 200") != 0) return -1;
            for (size_t p = data.find("\r\n"); p < head_end; p = data.find("\r\n", p + 2))
                if (_strnicmp(data.c_str() + p + 2, "content-length:", 15) == 0)
                    length = std::atoll(data.c_str() + p + 17);
            if (length < 0) return -1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const char *host = argv[1], *port = argv[2], *path = argv[3];
    std::string roots = ReadAll(argv[4]);  // reading the file is not part of a client's work
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);

    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (!TrustPem(ctx, roots)) return 3;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = Connect(host, port);
    if (s == INVALID_SOCKET) return 4;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, static_cast<int>(s));
    SSL_set1_host(ssl, host);
    if (SSL_connect(ssl) != 1 || SSL_get_verify_result(ssl) != X509_V_OK) return 5;
    std::string head = std::string("GET ") + path + " HTTP/1.1\r\nHost: " + host + ":" + port +
                       "\r\nUser-Agent: zk_net/1.0\r\nAccept: */*\r\naccept-encoding: gzip\r\n\r\n";
    if (SSL_write(ssl, head.data(), static_cast<int>(head.size())) <= 0) return 6;
    long long bytes = ReadResponse(ssl);
    QueryPerformanceCounter(&t1);

    SSL_free(ssl);
    closesocket(s);
    SSL_CTX_free(ctx);
    std::printf("us=%lld bytes=%lld rc=%d\n",
                static_cast<long long>((t1.QuadPart - t0.QuadPart) * 1000000 / freq.QuadPart),
                bytes < 0 ? 0 : bytes, bytes < 0 ? 1 : 0);
    return bytes < 0 ? 1 : 0;
}
