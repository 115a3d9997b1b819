#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding). No Windows API here: the publisher's tool
// (native) and the launcher read keys and signatures with the same code.
#include <string>

namespace zk {

// Decodes text into out. ASCII white space anywhere is skipped, so wrapped lines and a trailing
// line end pass; any other character outside the alphabet, misplaced padding or a length that
// is not a whole number of 4-character groups fails. out is untouched on failure.
bool DecodeBase64(const std::string& text, std::string& out);

}  // namespace zk
