#pragma once
// The 7-Zip reader that serves an archive format.
#include "archive_format.h"
#include "sevenzip_com.h"
#include "zkbase/com.h"

// A new reader (IInArchive) for the format, or empty; any value not listed in ArchiveFormat
// reads as 7z.
zk::ComPtr<IInArchive> CreateReader(ArchiveFormat format);
