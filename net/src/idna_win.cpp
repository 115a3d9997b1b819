#include "idna_win.h"

#include <windows.h>

#include "zkbase/text.h"

namespace zknet {

bool WindowsIdnaToAscii(const std::string& utf8, std::string* ascii) {
    const std::wstring wide = zk::WideFromUtf8Lossy(utf8);
    if (wide.empty()) return false;
    int n = IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring out(static_cast<size_t>(n), L'\0');
    n = IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), &out[0], n);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    ascii->clear();
    for (wchar_t c : out) {
        if (c >= 0x80) return false;
        ascii->push_back(static_cast<char>(c));
    }
    return true;
}

}  // namespace zknet
