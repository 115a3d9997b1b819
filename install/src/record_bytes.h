#pragma once
// The little-endian pieces the installation's own files (the journal, the download record) are
// made of: 32-bit numbers, UTF-16 text and a CRC-32 over what they guard.
#include <stdint.h>

#include <string>

namespace record_bytes {

inline void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller checks that four bytes are there.
inline uint32_t GetU32(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    return v;
}

inline void PutU64(std::string& out, uint64_t v) {
    PutU32(out, static_cast<uint32_t>(v));
    PutU32(out, static_cast<uint32_t>(v >> 32));
}

// The caller checks that eight bytes are there.
inline uint64_t GetU64(const std::string& in, size_t at) {
    return GetU32(in, at) | (static_cast<uint64_t>(GetU32(in, at + 4)) << 32);
}

inline void PutUnit(std::string& out, wchar_t c) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>((c >> 8) & 0xFF));
}

inline void PutText(std::string& out, const std::wstring& text) {
    for (wchar_t c : text) PutUnit(out, c);
}

// units UTF-16 code units from in at at; the caller checks that they are there.
inline std::wstring GetText(const std::string& in, size_t at, size_t units) {
    std::wstring text(units, L'\0');
    for (size_t i = 0; i < units; ++i)
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(in[at + 2 * i]) |
                                       (static_cast<unsigned char>(in[at + 2 * i + 1]) << 8));
    return text;
}

uint32_t Crc(const char* data, size_t size);

// Reads the pieces above in order; each read is false once the bytes run out.
class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    bool U32(uint32_t* v) {
        if (in_.size() - at_ < 4) return false;
        *v = GetU32(in_, at_);
        at_ += 4;
        return true;
    }
    bool U64(uint64_t* v) {
        if (in_.size() - at_ < 8) return false;
        *v = GetU64(in_, at_);
        at_ += 8;
        return true;
    }
    bool Bytes(size_t n, std::string* out) {
        if (in_.size() - at_ < n) return false;
        out->assign(in_, at_, n);
        at_ += n;
        return true;
    }
    bool Text(size_t units, std::wstring* out) {
        if ((in_.size() - at_) / 2 < units) return false;
        *out = GetText(in_, at_, units);
        at_ += 2 * units;
        return true;
    }
    size_t at() const { return at_; }

private:
    const std::string& in_;
    size_t at_ = 0;
};

}  // namespace record_bytes
