#pragma once
// The scripted server's file scenario (tests/servers/scripted_server.py, /file/TOKEN/NAME): a
// file from disk served with the validators, cuts and range answers a test sets per token, and
// every request head it received. The settings travel over the plain listener with zk_http_get.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_env.h"
#include "zk_net.h"

namespace scripted {

inline int Port(const char* listener) {
    return std::atoi(
        zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_TEST_SCRIPTED") + "/" + listener + ".port")).c_str());
}

// Body of a GET on the plain listener; false when it was not a 200.
inline bool Get(const std::string& pathAndQuery, std::string* body = nullptr) {
    const std::string url = "http://127.0.0.1:" + std::to_string(Port("plain")) + pathAndQuery;
    uint8_t* p = nullptr;
    size_t n = 0;
    if (zk_http_get(url.c_str(), nullptr, 0, &p, &n) != ZK_OK) return false;
    if (body) body->assign(reinterpret_cast<const char*>(p), n);
    zk_free_buffer(p);
    return true;
}

inline std::string Encode(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// How /file/TOKEN/... answers (see s_file_config in the server).
struct FileSettings {
    std::string path;   // Linux path of the file
    std::string etag;   // quotes included; "" for none
    std::string lm;     // Last-Modified; "" for none
    std::string range;  // honour, ignore, 416, shifted, anyetag
    std::vector<uint64_t> cuts;
    int then = 0;       // status once the cuts are used
    bool chunked = false;
    uint64_t rate = 0;  // bytes per second
    int change = -1;    // from this answer on (counted from 0) path2 is served with etag2
    std::string path2, etag2;
};

inline bool Serve(const std::string& token, const FileSettings& s) {
    std::string q = "/_file/" + token + "?path=" + Encode(s.path);
    if (!s.etag.empty()) q += "&etag=" + Encode(s.etag);
    if (!s.lm.empty()) q += "&lm=" + Encode(s.lm);
    if (!s.range.empty()) q += "&range=" + s.range;
    std::string cuts;
    for (uint64_t c : s.cuts) cuts += (cuts.empty() ? "" : ",") + std::to_string(c);
    if (!cuts.empty()) q += "&cuts=" + Encode(cuts);
    if (s.then) q += "&then=" + std::to_string(s.then);
    if (s.chunked) q += "&chunked=1";
    if (s.rate) q += "&rate=" + std::to_string(s.rate);
    if (s.change >= 0) q += "&change=" + std::to_string(s.change) + "&path2=" + Encode(s.path2) + "&etag2=" + Encode(s.etag2);
    return Get(q);
}

// The archive's URL as the launcher gets it: https on the scripted server's TLS listener.
inline std::wstring Url(const std::string& token, const std::string& name) {
    const std::string u = "https://127.0.0.1:" + std::to_string(Port("tls")) + "/file/" + token + "/" + name;
    return std::wstring(u.begin(), u.end());
}

// Every request head received under the token, in order.
inline std::vector<std::string> Heads(const std::string& token) {
    std::vector<std::string> heads;
    std::string head;
    while (Get("/_head/" + token + "/" + std::to_string(heads.size()), &head)) heads.push_back(head);
    return heads;
}

// A header's value in a request head; "-" when it is not there.
inline std::string Header(const std::string& head, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos) return "-";
    const size_t from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
}

inline std::string Token(const char* what) {
    static int counter = 0;
    return std::string(what) + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(++counter);
}

}  // namespace scripted
