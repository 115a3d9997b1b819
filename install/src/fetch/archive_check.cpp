#include "archive_check.h"

#include <windows.h>

#include "zk_net.h"
#include "zkbase/files.h"
#include "zkbase/text.h"

bool ArchiveMatches(const std::wstring& path, std::optional<uint64_t> size, const std::string& sha256hex) {
    if (!size && sha256hex.empty()) return true;
    const std::optional<uint64_t> on_disk = zk::PlainFileSize(path);
    if (!on_disk || (size && *on_disk != *size)) return false;
    if (sha256hex.empty()) return true;
    const std::optional<std::string> utf8 = zk::Utf8FromWide(path);
    if (!utf8 || utf8->empty()) return false;
    uint8_t digest[32];
    uint64_t hashed = 0;
    if (zk_sha256_file(utf8->c_str(), digest, &hashed) != ZK_OK) return false;
    // The length again, as hashed: the file may have changed since it was measured.
    if (size && hashed != *size) return false;
    return zk::LowerHex(digest, sizeof digest) == sha256hex;
}
