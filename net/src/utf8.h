#pragma once
// UTF-8 text as the library reads its arguments: malformed sequences become U+FFFD.
#include <cstddef>
#include <string>

namespace zknet {

// Copies bytes, replacing each maximal ill-formed subpart with U+FFFD (EF BF BD).
std::string SanitizeUtf8(const char* data, size_t size);
inline std::string SanitizeUtf8(const std::string& s) { return SanitizeUtf8(s.data(), s.size()); }

// Decodes one code point at s[i] from already valid UTF-8 and advances i.
char32_t NextCodePoint(const std::string& s, size_t& i);

}  // namespace zknet
