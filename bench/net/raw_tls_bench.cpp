// The benchmark's peer: GET over a bare OpenSSL connection and a read loop into a file.
// No HTTP parsing beyond skipping the head; the server must send the file as it is.
// With a fifth argument it reads ahead into a 64 KiB buffer, as zk_net does.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>
#include <string>

// Sends one GET over TLS and writes the body to a file, timing name lookup, connect, handshake,
// transfer and file writes together. Winsock and OpenSSL are initialised before the clock starts,
// so that cost stays out of the figure. The read loop runs until SSL_read stops returning data,
// then the totals are printed.
int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: raw_tls_bench HOST PORT PATH FILE [readahead]\n");
        return 2;
    }
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    addrinfo hints{}, *ai = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(argv[1], argv[2], &hints, &ai) != 0) return 1;
    SOCKET s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) return 1;
    freeaddrinfo(ai);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (argc == 6) {  // the same receive tuning as zk_net
        // With read-ahead one socket read can take in several TLS records instead of fetching each
        // header and body separately; 64 KiB holds three full 16 KiB records and most of a fourth.
        SSL_CTX_set_read_ahead(ctx, 1);
        SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
    }
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, static_cast<int>(s));
    SSL_set_tlsext_host_name(ssl, argv[1]);
    if (SSL_connect(ssl) != 1) {
        ERR_print_errors_fp(stderr);
        return 1;
    }
    // Connection: close has the server end the connection after the body; the loop below relies on
    // that, as it never looks at Content-Length.
    std::string req = std::string("GET ") + argv[3] + " HTTP/1.1\r\nHost: " + argv[1] + "\r\nConnection: close\r\n\r\n";
    SSL_write(ssl, req.data(), static_cast<int>(req.size()));
    HANDLE file = CreateFileA(argv[4], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    static char buf[16384];
    std::string head;
    bool in_body = false;
    unsigned long long bytes = 0;
    for (;;) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        const char* p = buf;
        if (!in_body) {
            // The blank line may be split over two reads, so the search covers all bytes gathered
            // so far. Found at 296 in 1000 bytes, it puts the body's start at 300, and 700 bytes
            // are written here.
            head.append(buf, static_cast<size_t>(n));
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            in_body = true;
            std::string rest = head.substr(end + 4);
            DWORD w = 0;
            WriteFile(file, rest.data(), static_cast<DWORD>(rest.size()), &w, nullptr);
            bytes += w;
            continue;
        }
        DWORD w = 0;
        WriteFile(file, p, static_cast<DWORD>(n), &w, nullptr);
        bytes += w;
    }
    CloseHandle(file);
    // Taken after CloseHandle, so closing the file is timed too.
    QueryPerformanceCounter(&t1);
    PROCESS_MEMORY_COUNTERS pmc{};
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    std::printf("seconds=%.3f bytes=%llu peak_ws_mib=%.1f\n", double(t1.QuadPart - t0.QuadPart) / double(f.QuadPart),
                bytes, pmc.PeakWorkingSetSize / 1048576.0);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    closesocket(s);
    return 0;
}
