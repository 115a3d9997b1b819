#include "item_path.h"

#include <cwchar>
#include <string_view>

#include "zkbase/text.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Windows opens a device for these names, with or without an extension.
bool IsDeviceName(const std::wstring& component) {
    std::wstring_view base = std::wstring_view(component).substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    static const wchar_t* const kFixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* n : kFixed)
        if (zk::EqualsAsciiNoCase(base, n)) return true;
    if (base.size() == 4 &&
        (zk::EqualsAsciiNoCase(base.substr(0, 3), L"COM") || zk::EqualsAsciiNoCase(base.substr(0, 3), L"LPT"))) {
        const wchar_t d = base[3];
        // Windows takes the superscript digits one to three for devices too.
        return (d >= L'1' && d <= L'9') || d == L'\u00B9' || d == L'\u00B2' || d == L'\u00B3';
    }
    return false;
}

bool OnlyDotsAndSpaces(const std::wstring& component) {
    for (wchar_t c : component)
        if (c != L'.' && c != L' ') return false;
    return true;
}

bool HasUnusableCharacter(const std::wstring& name, const wchar_t* refused) {
    for (wchar_t c : name)
        if (c < 0x20 || std::wcschr(refused, c)) return true;
    return false;
}

// Windows drops a trailing dot or space: "user.ini." would be written over user.ini.
bool EndsInDotOrSpace(const std::wstring& name) { return !name.empty() && (name.back() == L'.' || name.back() == L' '); }

}  // namespace

bool IsShortNameShape(const std::wstring& component) {
    const size_t dot = component.find(L'.');
    const std::wstring base = component.substr(0, dot);
    if (base.empty() || base.size() > 8 || base.find(L'~') == std::wstring::npos) return false;
    if (dot == std::wstring::npos) return true;
    const std::wstring ext = component.substr(dot + 1);
    return ext.size() <= 3 && ext.find(L'.') == std::wstring::npos;
}

bool IsUnusableFileName(const std::wstring& name) {
    return IsDeviceName(name) || EndsInDotOrSpace(name) || HasUnusableCharacter(name, L"<>:\"/\\|?*");
}

bool IsConfinedItemPath(const std::wstring& path) {
    if (path.empty() || IsSeparator(path[0])) return false;  // root-relative or UNC
    if (path.find(L':') != std::wstring::npos) return false;  // drive, stream or device syntax
    size_t start = 0;
    bool named = false;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        std::wstring component = path.substr(start, end - start);
        if (!component.empty()) {
            if (OnlyDotsAndSpaces(component) || IsDeviceName(component) || EndsInDotOrSpace(component) ||
                HasUnusableCharacter(component, L"<>\"|?*") || IsShortNameShape(component))
                return false;
            named = true;
        }
        start = end + 1;
    }
    return named;
}
