/*
 * Decides whether the client may be started and starts it through LaunchClient. With an empty key
 * it launches unchecked. Otherwise the trust record supplies the retired keys, the keys decide
 * whether the installed build's file list loads, and the open Zorvik.exe must match its entry
 * there by size and digest. An unreadable trust record or a mismatch returns NotTheSignedBuild
 * without a launch.
 */
#include "client_check.h"

#include <windows.h>

#include "client_launch.h"
#include "file_digest.h"
#include "install_names.h"
#include "installed_build.h"
#include "trust_store.h"
#include "zkbase/diagnostics.h"
#include "zkbase/handles.h"

namespace {

// Changes ASCII letters only, so a listed digest in capitals still equals the lowercase hex from
// Sha256OfOpenFile.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

ClientVouching VouchingOf(const std::string& key, const std::string& backup, const UpdateManifest& manifest) {
    return ClientVouching{key, backup, manifest.Files.has_value()};
}

ClientStart StartVouchedClient(const std::wstring& folder, const ClientVouching& vouching) {
    if (vouching.Key.empty()) return LaunchClient(folder) ? ClientStart::Started : ClientStart::NotStarted;
    // Which keys are retired must be known: a record that cannot be read vouches for nothing.
    TrustState trust;
    if (!ReadTrustState(folder, trust)) {
        zk::DebugLine(L"the trust record cannot be read");
        return ClientStart::NotTheSignedBuild;
    }
    const std::optional<BuildList> build =
        LoadInstalledBuild(folder, BuildKeys{vouching.Key, vouching.BackupKey, trust.RetiredKeys});
    if (!build) {
        if (!vouching.SignedBuilds) return LaunchClient(folder) ? ClientStart::Started : ClientStart::NotStarted;
        zk::DebugLine(L"no signed record of the installed build");
        return ClientStart::NotTheSignedBuild;
    }
    // Stays null when the list has no entry for the client, which then counts as a mismatch; of
    // several matching entries the last wins.
    const BuildFile* listed = nullptr;
    for (const BuildFile& f : build->files)
        if (PathKey(f.path) == PathKey(L"Zorvik.exe")) listed = &f;
    // Held without sharing writes or deletion from the digest until the process has started.
    const zk::KernelHandle client(CreateFileW((folder + L"Zorvik.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!client) {
        // Missing: as before, the start fails and the repair is offered.
        return LaunchClient(folder) ? ClientStart::Started : ClientStart::NotStarted;
    }
    BY_HANDLE_FILE_INFORMATION info;
    std::string digest;
    // The order matters: info is read only after the call has filled it, and the file is hashed
    // only once its size agrees. The size joins two 32-bit halves: high 1 and low 5 give
    // 4294967301.
    const bool same = listed && GetFileInformationByHandle(client.get(), &info) &&
                      !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      ((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) == listed->size &&
                      Sha256OfOpenFile(client.get(), digest) && digest == Lower(listed->sha256);
    if (!same) {
        zk::DebugLine(L"Zorvik.exe is not the signed build's");
        return ClientStart::NotTheSignedBuild;
    }
    return LaunchClient(folder) ? ClientStart::Started : ClientStart::NotStarted;
}
