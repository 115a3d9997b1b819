/*
 * Turns base64 text into bytes in two passes: white space is dropped first, then the rest is read
 * four characters at a time. The result builds up in a local string and is moved to the caller
 * last, so every early return leaves the output alone.
 */
#include "zkbase/base64.h"

namespace {

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

namespace zk {

bool DecodeBase64(const std::string& text, std::string& out) {
    std::string chars;
    for (char c : text) {
        if (!IsSpace(c)) chars += c;
    }
    if (chars.size() % 4 != 0) return false;
    std::string bytes;
    bytes.reserve(chars.size() / 4 * 3);
    for (size_t i = 0; i < chars.size(); i += 4) {
        const bool last = i + 4 == chars.size();
        // Padding only closes the last group: "xx==" or "xxx=".
        const int pad = (chars[i + 3] == '=') + (chars[i + 2] == '=' && chars[i + 3] == '=');
        // A "=" elsewhere, as in "xx=x", counts as no padding here and then fails in Sextet.
        if (pad && !last) return false;
        int v[4] = {};
        for (int k = 0; k < 4 - pad; ++k) {
            v[k] = Sextet(chars[i + k]);
            if (v[k] < 0) return false;
        }
        // "QQ==" gives v = 16, 16, 0, 0, so group is 0x410000 and only its top byte, "A", is
        // written.
        const unsigned group = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
        bytes += static_cast<char>((group >> 16) & 0xFF);
        if (pad < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
        if (pad < 1) bytes += static_cast<char>(group & 0xFF);
    }
    out = std::move(bytes);
    return true;
}

}  // namespace zk
