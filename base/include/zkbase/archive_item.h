#pragma once
// The name under which an archive item is written, and so the name of what it replaces.
#include <string>
#include <string_view>

namespace zk {

// An item stored without a path (the one stream of an lzma or lzma86 file) is "[Content]".
inline constexpr std::wstring_view kUnnamedItemName = L"[Content]";

inline std::wstring ArchiveItemName(std::wstring_view storedPath) {
    return std::wstring(storedPath.empty() ? kUnnamedItemName : storedPath);
}

}  // namespace zk
