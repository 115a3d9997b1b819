#pragma once
// Read-only view of a zip archive held in memory: stored and deflated entries, checked
// against their CRC. Every offset is bounds-checked, so a damaged archive fails cleanly.
// No windows.h here; inflate comes from zlib.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zkui {

class ZipArchive {
public:
    struct Entry {
        std::string name;  // raw bytes as stored
        bool utf8 = false;  // general-purpose flag bit 11
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint32_t packed_size = 0;
        std::uint32_t size = 0;
        std::uint32_t local_offset = 0;
    };
    // Largest entry we unpack; the skin's files are tiny.
    static constexpr std::uint32_t kMaxEntrySize = 64u << 20;

    // The buffer must outlive the archive (the registered package is never freed).
    bool Open(const void* data, std::size_t size);
    bool IsOpen() const { return open_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    // Unpacks one entry; false for a damaged, encrypted or unsupported one.
    bool Extract(const Entry& entry, std::string& out) const;

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool open_ = false;
    std::vector<Entry> entries_;
};

}  // namespace zkui
