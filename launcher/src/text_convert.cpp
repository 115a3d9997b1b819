// The ANSI code page side of the conversions (needs the Windows API).
#include "text_convert.h"

#include <windows.h>

#include "zkbase/text.h"
#include "zkbase/windows_text.h"

std::string AnsiToUtf8(const char* ansi) {
    if (!ansi) return {};
    return zk::Utf8FromWideLossy(zk::WideFromCodePage(CP_ACP, ansi));
}

std::wstring AnsiToWide(const std::string& ansi) {
    // The text ends at its first zero byte.
    return zk::WideFromCodePage(CP_ACP, std::string_view(ansi.c_str()));
}

std::string WideToAnsi(const std::wstring& wide) {
    // As many bytes as characters: a text that needs more (a double-byte character) fails.
    std::optional<std::string> ansi = zk::CodePageFromWide(CP_ACP, wide);
    if (!ansi || ansi->size() > wide.size()) return {};
    return std::move(*ansi);
}
