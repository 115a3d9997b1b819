#pragma once
// UTF-8 <-> UTF-16 for the Windows calls of the library.
#include <string>

namespace zknet {

std::wstring Utf8ToWide(const std::string& utf8);  // input must be valid UTF-8

}  // namespace zknet
