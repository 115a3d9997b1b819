/*
 * Indexes a zip archive in a caller-owned buffer and unpacks single entries from it. Open finds
 * the end record by scanning backwards, then walks the central directory into entries_; it sets
 * open_ last, so a failure on the way leaves the archive closed. Extract refuses to work until
 * then, takes sizes, method and CRC from the directory entry, and uses the local header just to
 * find where the data starts.
 */
#include "zip_archive.h"

#include <zlib.h>

#include <cstring>

namespace zkui {
namespace {

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Put together byte by byte, so neither alignment nor host byte order matters: bytes 50 4B 05 06
// give 0x06054b50, which is kEndSig.
std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;

}  // namespace

bool ZipArchive::Open(const void* data, std::size_t size) {
    open_ = false;
    entries_.clear();
    data_ = static_cast<const unsigned char*>(data);
    size_ = size;
    if (!data_ || size_ < 22) return false;

    // The end record sits in the last 22 + 65535 bytes (its comment is at most 64 KiB).
    std::size_t lowest = size_ > 22 + 65535 ? size_ - 22 - 65535 : 0;
    std::size_t end = size_;
    // Tests size_ - 22 first and lowest last, so a 22-byte buffer gets one pass, at 0.
    // Decrementing inside the condition lets the unsigned index reach 0 and still end the loop.
    for (std::size_t at = size_ - 22 + 1; at-- > lowest;) {
        if (U32(data_ + at) == kEndSig && at + 22 + U16(data_ + at + 20) <= size_) {
            end = at;
            break;
        }
    }
    if (end == size_) return false;
    const unsigned char* e = data_ + end;
    std::uint16_t count = U16(e + 10);
    std::uint32_t cd_size = U32(e + 12);
    std::uint32_t cd_offset = U32(e + 16);
    if (cd_offset == 0xFFFFFFFFu || count == 0xFFFF) return false;  // zip64: not used by the skin
    // Adding in 64 bits keeps two large 32-bit values from wrapping past this check.
    if (static_cast<std::uint64_t>(cd_offset) + cd_size > end) return false;

    std::size_t at = cd_offset;
    const std::size_t cd_end = static_cast<std::size_t>(cd_offset) + cd_size;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (at + 46 > cd_end) return false;
        const unsigned char* c = data_ + at;
        if (U32(c) != kCentralSig) return false;
        Entry entry;
        entry.flags = U16(c + 8);
        entry.utf8 = (entry.flags & 0x0800) != 0;
        entry.method = U16(c + 10);
        entry.crc = U32(c + 16);
        entry.packed_size = U32(c + 20);
        entry.size = U32(c + 24);
        std::size_t name_len = U16(c + 28), extra_len = U16(c + 30), comment_len = U16(c + 32);
        entry.local_offset = U32(c + 42);
        if (at + 46 + name_len + extra_len + comment_len > cd_end) return false;
        entry.name.assign(reinterpret_cast<const char*>(c + 46), name_len);
        entries_.push_back(std::move(entry));
        at += 46 + name_len + extra_len + comment_len;
    }
    open_ = true;
    return true;
}

bool ZipArchive::Extract(const Entry& entry, std::string& out) const {
    out.clear();
    if (!open_ || (entry.flags & 1) != 0) return false;  // encrypted
    if (entry.size > kMaxEntrySize) return false;
    std::size_t at = entry.local_offset;
    if (at + 30 > size_ || U32(data_ + at) != kLocalSig) return false;
    // The local header's name and extra lengths can differ from the directory's, so they are read
    // again here.
    std::size_t data_at = at + 30 + U16(data_ + at + 26) + U16(data_ + at + 28);
    if (data_at > size_ || entry.packed_size > size_ - data_at) return false;
    const unsigned char* src = data_ + data_at;

    out.resize(entry.size);
    if (entry.method == 0) {
        if (entry.packed_size != entry.size) return false;
        if (entry.size) std::memcpy(&out[0], src, entry.size);
    } else if (entry.method == 8) {
        z_stream zs;
        std::memset(&zs, 0, sizeof zs);
        // Negative window bits select raw deflate, because zip data carries no zlib header.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
        zs.next_in = const_cast<Bytef*>(src);
        zs.avail_in = entry.packed_size;
        unsigned char spare = 0;
        // inflate refuses a null output pointer, so an empty entry points at spare, with avail_out
        // 0 keeping it unwritten.
        zs.next_out = entry.size ? reinterpret_cast<Bytef*>(&out[0]) : &spare;
        zs.avail_out = entry.size;
        int rc = inflate(&zs, Z_FINISH);
        bool whole = rc == Z_STREAM_END && zs.total_out == entry.size;
        inflateEnd(&zs);
        if (!whole) return false;
    } else {
        return false;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    if (crc != entry.crc) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace zkui
