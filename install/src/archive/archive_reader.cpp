/*
 * Turns an archive format into a 7-Zip handler's class identifier and has 7-Zip's factory create
 * that reader, giving an empty pointer on failure.
 */
#include "archive_reader.h"

namespace {

// 23170F69-40C1-278A-1000-000110xx0000: 7-Zip's handler class identifiers.
GUID HandlerClass(unsigned char id) {
    // Only id varies: 0x07 gives a GUID ending in 1000-000110070000.
    GUID g = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, id, 0x00, 0x00}};
    return g;
}

unsigned char HandlerId(ArchiveFormat format) {
    switch (format) {
        case kFormatZip: return 0x01;
        case kFormatCab: return 0x08;
        case kFormatLzma: return 0x0A;
        case kFormatLzma86: return 0x0B;
        default: return 0x07;
    }
}

}  // namespace

zk::ComPtr<IInArchive> CreateReader(ArchiveFormat format) {
    const GUID clsid = HandlerClass(HandlerId(format));
    zk::ComPtr<IInArchive> reader;
    if (CreateObject(&clsid, &IID_IInArchive, reader.put_void()) != S_OK) reader.reset();
    return reader;
}
