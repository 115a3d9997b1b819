#include "archive_url.h"

#include <cwctype>

#include "item_path.h"

bool IsHttpsUrl(const std::wstring& url) {
    static const wchar_t kScheme[] = L"https://";
    if (url.size() < 8) return false;
    for (size_t i = 0; i < 8; ++i)
        if (std::towlower(url[i]) != kScheme[i]) return false;
    return true;
}

std::wstring ArchiveNameFromUrl(const std::wstring& url) {
    size_t scheme = url.find(L"://");
    size_t authority = scheme == std::wstring::npos ? 0 : scheme + 3;
    size_t pathStart = url.find_first_of(L"/\\?#", authority);
    if (pathStart == std::wstring::npos) return L"";
    size_t pathEnd = url.find_first_of(L"?#", pathStart);
    if (pathEnd == std::wstring::npos) pathEnd = url.size();
    std::wstring path = url.substr(pathStart, pathEnd - pathStart);
    size_t sep = path.find_last_of(L"/\\");
    std::wstring name = sep == std::wstring::npos ? L"" : path.substr(sep + 1);
    if (name.empty() || IsUnusableFileName(name)) return L"";
    return name;
}
