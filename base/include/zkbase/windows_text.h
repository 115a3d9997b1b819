#pragma once
// Text helpers that need the Windows API: conversions through a code page (the system's ANSI
// code page CP_ACP, code page 437 of old zip names, ...) and the file system's name comparison.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace zk {

// Bytes in code page cp to wide text; embedded zeros are kept. Bytes the code page does not
// map become the system's replacement character. Empty for an unknown code page.
std::wstring WideFromCodePage(UINT cp, std::string_view bytes);
// Wide text to bytes in code page cp; characters it cannot represent become its default
// character. No value when the system refuses the conversion (an unknown code page).
std::optional<std::string> CodePageFromWide(UINT cp, std::wstring_view wide);

// The one rule by which names are the same to the file system, which ignores case: the name in
// the invariant upper case (not the user's language, not only ASCII). Two names are the same
// exactly when their keys are equal.
std::wstring FileNameKey(std::wstring_view name);

// FileNameKey(a) == FileNameKey(b).
bool EqualsFileNameNoCase(std::wstring_view a, std::wstring_view b) noexcept;

}  // namespace zk
