#include "test_env.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zktest {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::wstring WinePath(const std::string& linux_path) {
    std::wstring out = L"Z:";
    int n = MultiByteToWideChar(CP_UTF8, 0, linux_path.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, linux_path.c_str(), -1, &w[0], n);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    return out + w;
}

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
