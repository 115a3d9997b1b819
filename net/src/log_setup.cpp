// The logging set-up: decides once per process, from a "test" entry next to the executable,
// whether the library writes a log file, and starts the writer threads when it does.
#include <windows.h>

#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "log_detail.h"
#include "zkbase/handles.h"
#include "zkbase/module.h"
#include "zkbase/text.h"

namespace zknet::log {
namespace {

// The log file, appended to with one write per batch. Never closed: it lives with the process.
class FileSink final : public detail::Sink {
public:
    explicit FileSink(zk::KernelHandle file) : file_(std::move(file)) {}

    void WriteBatch(const std::string& bytes) override {
        // One write per batch; only a batch beyond what one call can take is split.
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            DWORD chunk = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!WriteFile(file_.get(), p, chunk, &written, nullptr) || written == 0) return;
            p += written;
            left -= written;
        }
    }

private:
    zk::KernelHandle file_;
};

// The executable's path; failing that, the path of the module holding this code.
std::wstring ExecutablePath() {
    std::wstring path = zk::ModulePath(nullptr);
    if (path.empty()) {
        if (HMODULE self = zk::ModuleOfAddress(reinterpret_cast<const void*>(&Setup))) path = zk::ModulePath(self);
    }
    return path;
}

// A file or a folder; opened for attribute reading only.
bool MarkerExists(const std::wstring& folder) {
    std::wstring path = folder + L"\\test";
    const zk::KernelHandle marker(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return static_cast<bool>(marker);
}

// "ZK_NET" present with a value that is valid text, whatever the value.
bool DebugRequested() {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(L"ZK_NET", nullptr, 0);
    if (n == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    std::wstring value(n, L'\0');
    SetLastError(ERROR_SUCCESS);
    DWORD got = GetEnvironmentVariableW(L"ZK_NET", &value[0], n);
    if (got >= n) return false;  // changed under us; count it as absent
    // An empty value (0 with no error) still means "set".
    if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    value.resize(got);
    return zk::Utf8FromWide(value).has_value();
}

// Local time minus UTC right now; a zone behind UTC gets no shift.
int64_t TimeZoneShiftNs() {
    FILETIME utc, local;
    GetSystemTimeAsFileTime(&utc);
    if (!FileTimeToLocalFileTime(&utc, &local)) return 0;
    auto ticks = [](const FILETIME& f) {
        return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) |
                                    f.dwLowDateTime);
    };
    return detail::ClampShift((ticks(local) - ticks(utc)) * 100);
}

// Creates every missing folder of `path` up to its last '/'; failures are left to the open.
void CreateParents(const std::wstring& path) {
    size_t last = path.rfind(L'/');
    if (last == std::wstring::npos) return;
    for (size_t p = path.find(L'/'); p != std::wstring::npos && p <= last;
         p = path.find(L'/', p + 1)) {
        if (p == 0 || path[p - 1] == L':' || path[p - 1] == L'/') continue;
        CreateDirectoryW(path.substr(0, p).c_str(), nullptr);
    }
}

void SetupOrThrow() {
    const std::wstring exe = ExecutablePath();
    if (exe.empty()) return;
    size_t sep = exe.find_last_of(L"\\/");
    if (sep == std::wstring::npos || sep == 0) return;
    std::wstring folder = exe.substr(0, sep);

    if (!MarkerExists(folder)) {
        g_max_level.store(static_cast<int>(Level::Error));
        return;
    }

    using namespace std::chrono;
    int64_t now_s = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    std::wstring path = folder + L"\\" + L"log/zk_net-" + std::to_wstring(now_s) + L".log";
    Level level = DebugRequested() ? Level::Debug : Level::Info;
    int64_t shift_ns = TimeZoneShiftNs();

    for (wchar_t& c : path)
        if (c == L'\\') c = L'/';
    CreateParents(path);
    // Append-only access: processes that start within the same second share the file safely.
    zk::KernelHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;  // logging stays off
    std::unique_ptr<FileSink> sink(new (std::nothrow) FileSink(std::move(file)));
    if (!sink) return;
    // The writer threads run our code until the process ends: keep this module loaded even if
    // a host frees the library.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&Setup), &self);
    if (!detail::Start(sink.get(), shift_ns)) return;
    sink.release();  // owned by the logger from now on
    g_max_level.store(static_cast<int>(level));
    ZK_LOG(Level::Info, "zk_net", "process path:" + zk::Utf8FromWideLossy(exe));
}

}  // namespace

void Setup() {
    try {
        SetupOrThrow();
    } catch (...) {
        // Out of memory during set-up: logging stays as far as it got; requests go on.
    }
}

}  // namespace zknet::log
