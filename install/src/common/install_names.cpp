#include "install_names.h"

#ifdef _WIN32
#include <windows.h>

#include "zkbase/windows_text.h"
#endif

const wchar_t kJournalName[] = L"zk_update.journal";
const wchar_t kStagedVersionName[] = L"zk_update.version";
const wchar_t kVersionFileName[] = L"versionConfig.dat";
const wchar_t kLeftoverListName[] = L"temp";
const wchar_t kDownloadRecordName[] = L"zk_update.download";
const wchar_t kArchiveName[] = L"zk_update.archive";
const wchar_t kIndexName[] = L"zk_update.index";
const wchar_t kIndexTempName[] = L"zk_update.index.new";
const wchar_t kFileListName[] = L"zk_update.files";
const wchar_t kPackageCopyName[] = L"zk_update.package";
const wchar_t kPackageRecordName[] = L"zk_update.ranges";
const wchar_t kPackageRecordTempName[] = L"zk_update.ranges.new";
const wchar_t kChunkStoreName[] = L"zk_update.chunks";
const wchar_t kChunkListsName[] = L"zk_update.chunklists";
const wchar_t kChunkListsTempName[] = L"zk_update.chunklists.new";
const wchar_t kChunkPackName[] = L"zk_update.chunkpack";
const wchar_t kSignedManifestName[] = L"zk_update.manifest";
const wchar_t kSignedSignatureName[] = L"zk_update.manifest.sig";
const wchar_t kSignedListName[] = L"zk_update.list";
const wchar_t kSignedManifestTempName[] = L"zk_update.manifest.new";
const wchar_t kSignedSignatureTempName[] = L"zk_update.manifest.sig.new";
const wchar_t kSignedListTempName[] = L"zk_update.list.new";

const std::vector<std::wstring>& BookkeepingNames() {
    // After the package record: the launcher's trust record (highest sequence, retired keys) and
    // its staged copy, then the signed build's record.
    static const std::vector<std::wstring> names = {kJournalName,   kStagedVersionName, kDownloadRecordName,
                                                    kArchiveName,   kIndexName,         kIndexTempName,
                                                    kFileListName,  kPackageCopyName,   kPackageRecordName,
                                                    kPackageRecordTempName, L"zk_update.trust", L"zk_update.trust.new",
                                                    kSignedManifestName, kSignedSignatureName, kSignedListName,
                                                    kSignedManifestTempName, kSignedSignatureTempName,
                                                    kSignedListTempName, kChunkStoreName, kChunkListsName,
                                                    kChunkListsTempName, kChunkPackName};
    return names;
}

std::wstring NormalizeRelative(const std::wstring& relative) {
    std::wstring out;
    out.reserve(relative.size());
    for (wchar_t c : relative) {
        if (c == L'/') c = L'\\';
        if (c == L'\\' && (out.empty() || out.back() == L'\\')) continue;
        out.push_back(c);
    }
    if (!out.empty() && out.back() == L'\\') out.pop_back();
    return out;
}

#ifdef _WIN32
// Elsewhere (the publisher's tool, which compiles the file list reader) a coarser key stands in.
std::wstring PathKey(const std::wstring& relative) { return zk::FileNameKey(NormalizeRelative(relative)); }
#endif

std::vector<std::wstring> ParentPaths(const std::wstring& normalized) {
    std::vector<std::wstring> out;
    for (size_t i = normalized.find(L'\\'); i != std::wstring::npos; i = normalized.find(L'\\', i + 1))
        out.push_back(normalized.substr(0, i));
    return out;
}

bool IsSameOrBelow(const std::wstring& key, const std::wstring& other) {
    if (key.size() < other.size() || key.compare(0, other.size(), other) != 0) return false;
    return key.size() == other.size() || key[other.size()] == L'\\';
}
