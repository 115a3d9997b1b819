#pragma once
// The platform's IDNA conversion (IdnToAscii) for the URL parser.
#include <string>

namespace zknet {

// UTF-8 domain to its ASCII form. Flags 0: Wine 8 rejects every non-ASCII label when
// IDN_USE_STD3_ASCII_RULES is set, so the parser checks the resulting characters itself.
bool WindowsIdnaToAscii(const std::string& utf8, std::string* ascii);

}  // namespace zknet
