#pragma once
// Parsers for attribute values: integers, integer lists, colours, booleans, image strings
// and the name="value" lists of nested attributes. No windows.h here.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui_geometry.h"

namespace zkui {

// Leading integer (optionally signed); 0 when there is none.
int ParseInt(const std::wstring& text);
// Up to max_count integers separated by commas; missing trailing values are 0.
std::vector<int> ParseIntList(const std::wstring& text, std::size_t max_count);
UiRect ParseRect(const std::wstring& text);
// "#AARRGGBB" (leading spaces and "#" optional) as 0xAARRGGBB.
std::uint32_t ParseColor(const std::wstring& text);
// Exactly "true" is true.
bool ParseBool(const std::wstring& text);

// An image attribute: a plain path, or key='value' pairs such as
// "file='img/a.png' source='0,0,28,28'".
struct ImageDesc {
    std::wstring file;
    bool has_source = false;
    UiRect source;
};
ImageDesc ParseImageDesc(const std::wstring& text);

// name="value" pairs separated by spaces (the value of "vscrollbarstyle").
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(const std::wstring& text);

bool ContainsText(const std::wstring& text, const wchar_t* part);

}  // namespace zkui
