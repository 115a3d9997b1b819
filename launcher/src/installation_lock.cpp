#include "installation_lock.h"

#include <cstdint>
#include <iterator>

namespace {

// Case, separators and short names must not make two names for one folder.
std::wstring FolderKey(const std::wstring& folder) {
    std::wstring path = folder;
    wchar_t buffer[32768];
    const DWORD n = GetLongPathNameW(folder.c_str(), buffer, static_cast<DWORD>(std::size(buffer)));
    if (n > 0 && n < std::size(buffer)) path.assign(buffer, n);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    std::wstring upper(path.size(), L'\0');
    if (!path.empty() && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.data(), static_cast<int>(path.size()),
                                      &upper[0], static_cast<int>(upper.size())) == static_cast<int>(path.size()))
        return upper;
    return path;
}

}  // namespace

std::wstring InstallationLock::NameFor(const std::wstring& folder) {
    // FNV-1a over the UTF-16 units: a stable, short name (a mutex name may not hold '\\').
    uint64_t h = 14695981039346656037ull;
    for (wchar_t c : FolderKey(folder)) {
        h = (h ^ static_cast<uint16_t>(c)) * 1099511628211ull;
    }
    std::wstring name = L"ZorvikLauncher.Installation.";
    for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(h >> shift) & 0xF];
    return name;
}

InstallationLock::InstallationLock(const std::wstring& folder) {
    const std::wstring name = NameFor(folder);
    // Global: one installation may be started from several sessions. The launcher runs elevated,
    // which may create global names; should that be refused, the session's own namespace.
    mutex_.reset(CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str()));
    if (!mutex_) mutex_.reset(CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str()));
}

InstallationLock::~InstallationLock() {
    if (held_) ReleaseMutex(mutex_.get());
}

bool InstallationLock::Acquire(DWORD waitMs) {
    if (!mutex_) return false;
    const DWORD r = WaitForSingleObject(mutex_.get(), waitMs);
    held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    return held_;
}
