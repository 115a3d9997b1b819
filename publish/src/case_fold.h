#pragma once
// Whether Windows may take two names for one. The launcher compares paths by Windows' invariant
// upper case (install's PathKey), which Linux does not have; the tool folds more coarsely, so
// that two names the launcher takes for one are always one here too: every character is replaced
// by one representative of all characters joined to it by Unicode's case mappings, either way and
// through each other (i, I, dotless ı and dotted İ are one; k, K and the Kelvin sign are one).
#include <string>

namespace publish {

// The representative of c: an ASCII lowercase letter where the class holds one, else its
// smallest character.
char32_t FoldCodePoint(char32_t c);

// A UTF-8 path with every character folded (bytes that are not UTF-8 are kept as they are).
std::string FoldCase(const std::string& path);

}  // namespace publish
