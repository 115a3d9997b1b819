#pragma once
// Archive formats and the 7-Zip readers that serve them.
#include <stdint.h>

#include "sevenzip_com.h"

typedef uint32_t ArchiveFormat;
enum : ArchiveFormat {
    kFormatUnknown = 0,
    kFormat7z = 1,
    kFormatZip = 2,
    kFormatCab = 8,
    kFormatLzma = 9,
    kFormatLzma86 = 10,
};

// A new reader (IInArchive) for the format, or null; any value not listed above reads as 7z.
// The caller owns the reference.
IInArchive* CreateReader(ArchiveFormat format);
