#pragma once
// The little-endian pieces the installation's own files (the journal, the download record) are
// made of: 32- and 64-bit numbers, UTF-16 text and a CRC-32 over what they guard.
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

// Where both download records begin: their magic and version, then the resource they hold a
// part of (its size, URL and validator).
inline void PutHead(std::string& out, const char (&magic)[4], uint32_t version, uint64_t size,
                    const std::wstring& url, const std::string& validator) {
    out.assign(magic, sizeof magic);
    PutU32(out, version);
    PutU64(out, size);
    PutU32(out, static_cast<uint32_t>(url.size()));
    PutText(out, url);
    PutU32(out, static_cast<uint32_t>(validator.size()));
    out += validator;
}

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
    // A length of at most maxLength, then that many bytes.
    bool Sized(uint32_t maxLength, std::string* out) {
        uint32_t length = 0;
        return U32(&length) && length <= maxLength && Bytes(length, out);
    }
    // PutHead's pieces, true only for this magic and version and texts of at most maxText.
    bool Head(const char (&magic)[4], uint32_t version, uint32_t maxText, uint64_t* size, std::wstring* url,
              std::string* validator) {
        std::string m;
        uint32_t v = 0, urlLength = 0;
        return Bytes(sizeof magic, &m) && m == std::string(magic, sizeof magic) && U32(&v) && v == version &&
               U64(size) && U32(&urlLength) && urlLength <= maxText && Text(urlLength, url) &&
               Sized(maxText, validator);
    }
    // The CRC-32 over all read so far, and nothing after it.
    bool End() {
        const size_t body = at_;
        uint32_t crc = 0;
        return U32(&crc) && at_ == in_.size() && crc == Crc(in_.data(), body);
    }

private:
    const std::string& in_;
    size_t at_ = 0;
};

}  // namespace record_bytes
