#include "installed_list.h"

#include "install_names.h"
#include "zkbase/files.h"

namespace {

std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

}  // namespace

bool StoreInstalledList(const std::wstring& folder, const std::string& listBytes) {
    return zk::ReplaceFileDurably(folder + kInstalledListName, folder + kInstalledListTempName, listBytes);
}

std::optional<BuildList> LoadInstalledList(const std::wstring& folder, const std::wstring& installedVersion) {
    const std::wstring version = Trimmed(installedVersion);
    if (version.empty()) return std::nullopt;
    const std::optional<std::string> bytes = zk::ReadSmallFile(folder + kInstalledListName, kMaxBuildListBytes);
    BuildList list;
    if (!bytes || !ParseBuildList(*bytes, &list) || Trimmed(list.version) != version) return std::nullopt;
    return list;
}
