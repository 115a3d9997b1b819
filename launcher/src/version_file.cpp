/*
 * Reads the installed version with a single ReadFile into a fixed buffer and widens it. Failures
 * give an empty text, which NeedsUpdate answers with true.
 */
#include "version_file.h"

#include <cstring>

#include "text_convert.h"
#include "zkbase/diagnostics.h"
#include "zkbase/handles.h"

std::wstring ReadInstalledVersion(const std::wstring& folder) {
    const std::wstring path = folder + L"versionConfig.dat";
    const zk::KernelHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        zk::DebugLine(L"Get VersionConfig File Failuer");
        return {};
    }
    char buffer[260] = {};
    DWORD read = 0;
    // An empty file succeeds with 0 bytes read and also gives an empty text.
    if (!ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr)) return {};
    // 260 bytes without a zero among them are not terminated: never read past what was read.
    const size_t len = strnlen(buffer, read <= sizeof(buffer) ? read : sizeof(buffer));
    return AnsiToWide(std::string(buffer, len));
}
