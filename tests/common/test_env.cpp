#include "test_env.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zkbase/module.h"
#include "zkbase/text.h"

namespace zktest {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::wstring WinePath(const std::string& linux_path) {
    std::wstring w = L"Z:" + zk::WideFromUtf8Lossy(linux_path);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    return w;
}

std::string WinePathUtf8(const std::string& linux_path) { return Utf8(WinePath(linux_path)); }

std::string Utf8(const std::wstring& wide) { return zk::Utf8FromWideLossy(wide); }

std::wstring OwnFolder() { return zk::ModuleFolder(); }

std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream f(path.c_str(), std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool WriteFileBytes(const std::wstring& path, const std::string& data) {
    std::ofstream f(path.c_str(), std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

int NginxPort() {
    std::string p = ReadFileBytes(WinePath(Env("ZK_TEST_NGINX") + "/port"));
    return std::atoi(p.c_str());
}

}  // namespace zktest
