/*
 * Prepares and inspects the folders that the fault tests damage, finds the fault server's ports,
 * and collects the messages an update run posts. Fresh wipes before it creates, so leftovers of an
 * earlier run cannot leak into a test, and Snapshot turns a tree into a map that can be compared
 * before and after a run.
 */
#include "fault_util.h"

#include <filesystem>
#include <fstream>

#include "test_env.h"
#include "update_messages.h"

namespace fs = std::filesystem;

namespace faults {

int Port(const char* listener) {
    const std::string text = zktest::ReadFileBytes(
        zktest::WinePath(zktest::Env("ZK_TEST_FAULT_SERVER") + "/" + listener + ".port"));
    // Only empty text becomes 0; std::stoi throws on text that does not start with a number.
    return text.empty() ? 0 : std::stoi(text);
}

std::string Url(const char* listener, const std::string& path, bool tls) {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port(listener)) + path;
}

std::wstring Disk(const char* name, std::string* why) {
    const std::string dir = zktest::Env("ZK_TEST_FAULT_ENV");
    const std::string reason = zktest::ReadFileBytes(zktest::WinePath(dir + "/unavailable"));
    // Any text in this file means the file systems are unavailable, and the text itself is the
    // reason handed back.
    if (!reason.empty()) {
        *why = reason;
        return L"";
    }
    return zktest::WinePath(dir + "/" + name);
}

void Wipe(const std::wstring& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Windows refuses to delete read-only files, so attributes are cleared throughout the tree
    // first. The iterator does not visit the root, hence the separate call above.
    for (auto it = fs::recursive_directory_iterator(path, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, ec);
}

std::wstring Fresh(const std::wstring& base, const std::wstring& name) {
    std::wstring p = base + L"\\" + name;
    Wipe(p);
    fs::create_directories(p);
    return p;
}

void Put(const std::wstring& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    zktest::WriteFileBytes(path, data);
}

std::map<std::wstring, std::string> Snapshot(const std::wstring& folder) {
    std::map<std::wstring, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::wstring rel = fs::relative(it->path(), folder).wstring();
        // Folders are recorded too, so one that was added or lost shows up even when it is empty.
        out[rel] = it->is_directory() ? "<dir>" : zktest::ReadFileBytes(it->path().wstring());
    }
    return out;
}

bool IsClosed(const std::wstring& path) {
    // Share mode 0 fails while another handle is open. A missing or read-only file also gives
    // false.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

Recorder::Recorder() {
    hwnd_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

Recorder::~Recorder() { DestroyWindow(hwnd_); }

// Must run on the thread that made the window, as PeekMessageW sees only its own thread's
// messages. Progress messages are removed as well, and a second call returns only what was posted
// since.
std::vector<UINT> Recorder::Finals() {
    std::vector<UINT> out;
    MSG m;
    while (PeekMessageW(&m, hwnd_, 0, 0, PM_REMOVE)) {
        if (m.message == WM_DOWNLOAD_FAILED || m.message == WM_EXTRACT_FAILED || m.message == WM_UPDATE_FINISHED)
            out.push_back(m.message);
    }
    return out;
}

}  // namespace faults
