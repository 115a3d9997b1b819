/*
 * Turns a skin file name into bytes, from a zip package held in memory or from a folder on disk.
 * The instance, the folder and the package live in one static state that the functions here share.
 * Once a package is registered, LoadSkinFile looks there in place of the resource folder, so
 * registration has to come before the first load that needs it. Images that are not found get one
 * more try with the path as given.
 */
#include "skin_resources.h"

#include <cstring>
#include <memory>
#include <new>

#include "zip_archive.h"
#include "zkbase/handles.h"
#include "zkbase/text.h"
#include "zkbase/windows_text.h"

namespace zkui {
namespace {

constexpr DWORD kMaxFileSize = 64u << 20;

struct ResourceState {
    HINSTANCE instance = nullptr;
    std::wstring resource_path;
    // Doubles as the flag for a registered package: empty until SetResourceZip succeeds.
    std::wstring zip_marker;
    ZipArchive zip;
};

ResourceState& State() {
    static ResourceState state;
    return state;
}

// Zip names are UTF-8 when the entry says so, else in code page 437 (the ANSI code page where
// the system lacks 437).
std::wstring EntryName(const ZipArchive::Entry& e) {
    if (e.utf8) return zk::WideFromUtf8Lossy(e.name);
    std::wstring name = zk::WideFromCodePage(437, e.name);
    if (name.empty()) name = zk::WideFromCodePage(CP_ACP, e.name);
    return name;
}

bool ReadFromPackage(const std::wstring& path, std::string& bytes) {
    const ZipArchive& zip = State().zip;
    std::wstring wanted = path;
    for (auto& c : wanted)
        if (c == L'\\') c = L'/';
    for (const auto& entry : zip.Entries()) {
        // The first entry with a matching name decides: if it cannot be extracted, the lookup
        // fails and later entries are not tried.
        if (zk::EqualsFileNameNoCase(EntryName(entry), wanted)) return zip.Extract(entry, bytes);
    }
    return false;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    if (path.empty()) return false;
    zk::KernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxFileSize) return false;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD done = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // ReadFile may deliver less than asked for, hence the loop. Reading 0 bytes before the
        // expected size means the file got shorter, and the partial content is dropped. An empty
        // file skips the loop and succeeds.
        if (!::ReadFile(file.get(), &bytes[at], static_cast<DWORD>(bytes.size() - at), &done, nullptr) || done == 0) {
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

// Adds the separator that LoadSkinFile counts on when it appends a name: "skins" becomes "skins\".
// An empty path stays empty, which leaves names relative to the current directory.
void SetResourcePath(const std::wstring& path) {
    std::wstring p = path;
    if (!p.empty() && p.back() != L'\\' && p.back() != L'/') p += L'\\';
    State().resource_path = p;
}

const std::wstring& GetResourcePath() { return State().resource_path; }

bool SetResourceZip(const void* data, std::size_t size) {
    ResourceState& s = State();
    // The first package that opens stays for good. A failed Open leaves the marker empty, so a
    // later call may try again.
    if (!s.zip_marker.empty()) return false;
    if (!s.zip.Open(data, size)) return false;
    s.zip_marker = L"membuffer";
    return true;
}

bool IsSkinPackageRegistered() { return !State().zip_marker.empty(); }

const std::wstring& GetResourceZipMarker() { return State().zip_marker; }

void RegisterSkinPackage() {
    if (IsSkinPackageRegistered()) return;
    HMODULE module = GetInstance();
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
    // A refused buffer is still owned here and has to be freed.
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
