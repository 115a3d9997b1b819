#include "record_bytes.h"

#include <zlib.h>

namespace record_bytes {

uint32_t Crc(const char* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data),
                                       static_cast<uInt>(size)));
}

}  // namespace record_bytes
