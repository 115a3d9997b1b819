#include "launch_helpers.h"

#include <shellapi.h>

#include <sstream>

#include "test_env.h"

namespace zktest {

std::wstring FreshFolder(const std::string& name) {
    const std::wstring path = WinePath(Env("ZK_TEST_WORK") + "/" + name);
    // SHFileOperation wants a double-terminated list.
    std::wstring from = path + L'\0';
    // A stand-in client started moments ago may still be running from the folder and hold its
    // image: try again until the folder is gone (bounded, the next step then reports it).
    for (int tries = 0; tries < 200; ++tries) {
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) break;
        Sleep(50);
    }
    CreateDirectoryW(path.c_str(), nullptr);
    return path + L"\\";
}

std::map<std::string, std::string> WaitForClientRecord(const std::wstring& folder,
                                                       DWORD timeout_ms) {
    const std::wstring file = folder + L"client_run.txt";
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
        // Waits for a record that can be read, not one that exists: the client renames it into
        // place, and until the client has closed the handle of that rename, an open that does
        // not share deletion (the C library's) is refused.
        std::map<std::string, std::string> record;
        std::istringstream in(ReadFileBytes(file));
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
        }
        if (!record.empty()) return record;
        if (GetTickCount64() >= end) return {};
        Sleep(20);
    }
}

std::wstring ServedManifestPath() {
    const std::string www = Env("ZK_LAUNCHER_WWW");
    if (www.empty()) return {};
    std::wstring dir = WinePath(www);
    for (const wchar_t* part : {L"\\update", L"\\client", L"\\win"}) {
        dir += part;
        CreateDirectoryW(dir.c_str(), nullptr);
    }
    return dir + L"\\update.json";
}

bool HasNoArguments(const std::string& cmdline, const std::wstring& exe) {
    return cmdline.empty() || cmdline == "\"" + Utf8(exe) + "\"";
}

std::string SnapshotDiff(const std::map<std::wstring, std::string>& got, std::map<std::wstring, std::string> want) {
    std::string out;
    for (const auto& f : got) {
        auto w = want.find(f.first);
        if (w == want.end()) out += " extra:" + Utf8(f.first);
        else if (w->second != f.second) out += " changed:" + Utf8(f.first);
        if (w != want.end()) want.erase(w);
    }
    for (const auto& w : want) out += " missing:" + Utf8(w.first);
    return out;
}

}  // namespace zktest
