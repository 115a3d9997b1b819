#pragma once
// Texts the launcher reads by its own rules: the version file, release notes, item names, URLs.
#include <string>

#include "case_fold.h"

namespace publish {

// A whole file's bytes; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// The version in a versionConfig.dat, as the launcher will read it: four decimal numbers
// separated by full stops, each at most 2147483647, with only ASCII white space around them.
// Anything else (a byte-order mark, UTF-16, text after the numbers, more than 260 bytes, a zero
// byte) is refused with the reason in error, since the launcher would read it differently.
bool ReadVersionFile(const std::string& path, std::string& version, std::string& error);
// The same rules for text at hand.
bool ParseVersionText(const std::string& bytes, std::string& version, std::string& error);

// -1, 0 or 1 as version a is older than, equal to or newer than b (both as ReadVersionFile gives).
int CompareVersions(const std::string& a, const std::string& b);

// Release notes: a UTF-8 text file (a leading byte-order mark is dropped); its lines become the
// update window's lines, joined with "|", trailing blank lines dropped. Invalid UTF-8 is refused.
bool ReadReleaseNotes(const std::string& path, std::string& notes, std::string& error);

// Whether a relative path (components separated by "/") is one that Windows can hold and the
// launcher accepts as an archive item: valid UTF-8, no empty, "." or ".." component, none of
// <>:"\|?* or control characters, no component ending in a dot or a space, and what the
// launcher's own rules (item_path.cpp, compiled in) refuse besides: reserved device names (CON,
// CONIN$, COM1, COM and LPT with a superscript digit, ... with or without an extension), a
// component in the shape of an 8.3 alias (at most eight characters holding a '~', an extension of
// at most three). error says why not.
bool IsWindowsItemPath(const std::string& path, std::string& error);

// Whether a relative path names what the launcher keeps in the installation for itself: a
// top-level name starting "zk_update." or "temp" (its list of leftovers), any other name of the
// launcher's own list (install_names.cpp, compiled in), or anything below them.
bool IsBookkeepingName(const std::string& path, std::string& error);

// An https URL without query or fragment, to which the archive's name is appended.
bool IsUsableBaseUrl(const std::string& url, std::string& error);

// An archive file name made of letters, digits, ".", "_" and "-", not starting with a dot.
bool IsPlainFileName(const std::string& name);

// s as a JSON string literal (quotes included; UTF-8 kept as it is).
std::string JsonString(const std::string& s);

// Whether s is valid UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& s);

}  // namespace publish
