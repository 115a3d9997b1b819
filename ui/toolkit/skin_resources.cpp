#include "skin_resources.h"

#include <cstring>
#include <memory>
#include <new>

#include "win_handles.h"
#include "zip_archive.h"

namespace zkui {
namespace {

constexpr DWORD kMaxFileSize = 64u << 20;

struct ResourceState {
    HINSTANCE instance = nullptr;
    HINSTANCE resource_instance = nullptr;
    std::wstring resource_path;
    std::wstring zip_marker;
    ZipArchive zip;
};

ResourceState& State() {
    static ResourceState state;
    return state;
}

std::wstring EntryName(const ZipArchive::Entry& e) {
    UINT cp = e.utf8 ? CP_UTF8 : 437;
    int n = ::MultiByteToWideChar(cp, 0, e.name.data(), static_cast<int>(e.name.size()), nullptr, 0);
    if (n <= 0 && cp != CP_ACP) {
        cp = CP_ACP;
        n = ::MultiByteToWideChar(cp, 0, e.name.data(), static_cast<int>(e.name.size()), nullptr, 0);
    }
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) ::MultiByteToWideChar(cp, 0, e.name.data(), static_cast<int>(e.name.size()), &out[0], n);
    return out;
}

bool SameNameNoCase(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

bool ReadFromPackage(const std::wstring& path, std::string& bytes) {
    const ZipArchive& zip = State().zip;
    std::wstring wanted = path;
    for (auto& c : wanted)
        if (c == L'\\') c = L'/';
    for (const auto& entry : zip.Entries()) {
        if (SameNameNoCase(EntryName(entry), wanted)) return zip.Extract(entry, bytes);
    }
    return false;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    if (path.empty()) return false;
    KernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxFileSize) return false;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD done = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (!::ReadFile(file.Get(), &bytes[at], static_cast<DWORD>(bytes.size() - at), &done, nullptr) || done == 0) {
            bytes.clear();
            return false;
        }
        at += done;
    }
    return true;
}

}  // namespace

void SetInstance(HINSTANCE instance) { State().instance = instance; }

HINSTANCE GetInstance() {
    ResourceState& s = State();
    return s.instance ? s.instance : ::GetModuleHandleW(nullptr);
}

void SetResourceInstance(HINSTANCE instance) { State().resource_instance = instance; }

HINSTANCE GetResourceInstance() {
    ResourceState& s = State();
    return s.resource_instance ? s.resource_instance : GetInstance();
}

std::wstring GetInstancePath() {
    wchar_t buf[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(GetInstance(), buf, MAX_PATH);
    std::wstring path(buf, n < MAX_PATH ? n : MAX_PATH - 1);
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void SetResourcePath(const std::wstring& path) {
    std::wstring p = path;
    if (!p.empty() && p.back() != L'\\' && p.back() != L'/') p += L'\\';
    State().resource_path = p;
}

const std::wstring& GetResourcePath() { return State().resource_path; }

bool SetResourceZip(const void* data, std::size_t size) {
    ResourceState& s = State();
    if (!s.zip_marker.empty()) return false;
    if (!s.zip.Open(data, size)) return false;
    s.zip_marker = L"membuffer";
    return true;
}

bool IsSkinPackageRegistered() { return !State().zip_marker.empty(); }

const std::wstring& GetResourceZipMarker() { return State().zip_marker; }

void RegisterSkinPackage() {
    if (IsSkinPackageRegistered()) return;
    HMODULE module = GetResourceInstance();
    HRSRC res = ::FindResourceW(module, MAKEINTRESOURCEW(101), L"ZIPRES");
    if (!res) return;
    HGLOBAL loaded = ::LoadResource(module, res);
    if (!loaded) return;
    DWORD size = ::SizeofResource(module, res);
    const void* bytes = ::LockResource(loaded);
    if (size == 0 || !bytes) return;
    // The package is read for the whole life of the process; this copy is never freed.
    auto* copy = new (std::nothrow) unsigned char[size];
    if (!copy) return;
    std::memcpy(copy, bytes, size);
    if (!SetResourceZip(copy, size)) delete[] copy;
}

bool LoadSkinFile(const std::wstring& path, SkinFileKind kind, std::string& bytes) {
    bytes.clear();
    if (path.empty()) return false;
    if (IsSkinPackageRegistered()) {
        if (ReadFromPackage(path, bytes)) return true;
    } else if (ReadWholeFile(GetResourcePath() + path, bytes)) {
        return true;
    }
    if (kind == SkinFileKind::Image) return ReadWholeFile(path, bytes);
    return false;
}

}  // namespace zkui
