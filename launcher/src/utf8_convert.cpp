// UTF-8 <-> wide, the launcher's names for the base library's strict conversions. No Windows
// API here, so the manifest code that uses them also builds natively.
#include "text_convert.h"
#include "zkbase/diagnostics.h"
#include "zkbase/text.h"

std::string WideToUtf8(const std::wstring& wide) {
    if (auto utf8 = zk::Utf8FromWide(wide)) return std::move(*utf8);
    zk::DebugLine(L"bad conversion");
    return {};
}

std::wstring Utf8ToWide(const std::string& utf8) {
    if (auto wide = zk::WideFromUtf8(utf8)) return std::move(*wide);
    zk::DebugLine(L"bad conversion");
    return {};
}
