#pragma once
// Helpers of the fault tests: the fault server's ports, the small file systems, snapshots of
// an installation folder, and a window that records what the update worker posts.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace faults {

// Port of one of the fault server's listeners (0 when it is not running).
int Port(const char* listener);
// "https://127.0.0.1:<port of listener>" + path.
std::string Url(const char* listener, const std::string& path, bool tls = true);
// Windows path of a small file system ("full" or "ro"), or "" with *why set when unavailable.
std::wstring Disk(const char* name, std::string* why);
// The test's own scratch folder plus name, emptied (Windows path, no trailing backslash).
std::wstring Fresh(const std::wstring& base, const std::wstring& name);
void Put(const std::wstring& path, const std::string& data);
// Deletes a tree whatever its attributes.
void Wipe(const std::wstring& path);
// Every entry below a folder: relative path -> content, or "<dir>" for a folder.
std::map<std::wstring, std::string> Snapshot(const std::wstring& folder);
// True when nobody holds the file open any more: it can be opened without any sharing.
bool IsClosed(const std::wstring& path);
bool Exists(const std::wstring& path);

// Messages from the update worker.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    HWND hwnd() const { return hwnd_; }
    // The final messages posted so far (progress left out).
    std::vector<UINT> Finals();

private:
    HWND hwnd_;
};

}  // namespace faults
