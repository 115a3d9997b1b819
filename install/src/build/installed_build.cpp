#include "installed_build.h"

#include <windows.h>

#include <cctype>

#include "install_names.h"
#include "manifest_signature.h"
#include "manifest_trust.h"
#include "update_manifest.h"
#include "zk_net.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"
#include "zkbase/handles.h"

namespace {

// A plain file's whole content, at most max bytes; nothing for a link, a folder or a larger file.
std::optional<std::string> ReadPlainFile(const std::wstring& path, uint64_t max) {
    const zk::KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return std::nullopt;
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max) return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!ReadFile(file.get(), &bytes[done], want, &got, nullptr) || got == 0) return std::nullopt;
        done += got;
    }
    return bytes;
}

std::string Sha256Hex(const std::string& bytes) {
    zk_sha256_state* state = zk_sha256_begin();
    if (!state) return std::string();
    uint8_t digest[32];
    zk_sha256_update(state, bytes.data(), bytes.size());
    if (zk_sha256_end(state, digest) != ZK_OK) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t c : digest) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsRetired(const BuildKeys& keys, const std::string& key) {
    for (const auto& r : keys.Retired)
        if (r == key) return true;
    return false;
}

bool Vouches(const BuildKeys& keys, const std::string& manifest, const std::string& signature) {
    for (const std::string* key : {&keys.Current, &keys.Backup})
        if (!key->empty() && !IsRetired(keys, *key) && ManifestSignatureValid(manifest, signature, *key)) return true;
    return false;
}

bool WriteAndFlush(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(file, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return FlushFileBuffers(file) != FALSE;
}

}  // namespace

std::optional<BuildList> LoadInstalledBuild(const std::wstring& folder, const BuildKeys& keys) {
    try {
        const auto manifest = ReadPlainFile(folder + kSignedManifestName, kMaxManifestBytes);
        const auto signature = ReadPlainFile(folder + kSignedSignatureName, kMaxSignatureBytes);
        const auto list = ReadPlainFile(folder + kSignedListName, kMaxBuildListBytes);
        if (!manifest || !signature || !list || !Vouches(keys, *manifest, *signature)) return std::nullopt;
        UpdateManifest m;
        if (!InterpretUpdateManifest(*manifest, m) || !m.Files) return std::nullopt;
        if (m.Files->Size != list->size() || Lower(m.Files->Sha256) != Sha256Hex(*list)) return std::nullopt;
        BuildList build;
        if (!ParseBuildList(*list, &build) || build.version != m.LatestVersion) return std::nullopt;
        return build;
    } catch (...) {
        return std::nullopt;
    }
}

bool CreateRecordFile(const std::wstring& path, const std::string& bytes) {
    bool ok;
    {
        const zk::KernelHandle file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        ok = WriteAndFlush(file.get(), bytes);
    }
    if (!ok) zk::RemoveEntry(path, true);
    return ok;
}

bool ReplaceSignedBuildRecord(const std::wstring& folder, const SignedBuildRecord& record) {
    const struct {
        const wchar_t* name;
        const wchar_t* temp;
        const std::string& bytes;
    } files[] = {{kSignedListName, kSignedListTempName, record.List},
                 {kSignedSignatureName, kSignedSignatureTempName, record.Signature},
                 {kSignedManifestName, kSignedManifestTempName, record.Manifest}};
    // Each staged under its temporary name, created new (a link or an earlier run's file there is
    // removed as itself first, never written through), flushed and renamed over the old one.
    for (const auto& f : files)
        if (!zk::ReplaceFileDurably(folder + f.name, folder + f.temp, f.bytes)) return false;
    return true;
}
