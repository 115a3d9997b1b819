#include "archive_url.h"

#include "item_path.h"
#include "zkbase/text.h"

bool IsHttpsUrl(const std::wstring& url) {
    constexpr std::wstring_view kScheme = L"https://";
    return url.size() >= kScheme.size() &&
           zk::EqualsAsciiNoCase(std::wstring_view(url).substr(0, kScheme.size()), kScheme);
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
