#pragma once
// Archive formats, by the numbers the archive wrapper keeps them under.
#include <stdint.h>

typedef uint32_t ArchiveFormat;
enum : ArchiveFormat {
    kFormatUnknown = 0,
    kFormat7z = 1,
    kFormatZip = 2,
    kFormatCab = 8,
    kFormatLzma = 9,
    kFormatLzma86 = 10,
};
