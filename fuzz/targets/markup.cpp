// Layout-file reader and the attribute value parsers: any bytes load or fail with a message,
// the tree respects the documented limits, and every attribute value goes through the parsers.
#include <cstdint>
#include <string>

#include "fuzz_stream.h"
#include "markup.h"
#include "ui_values.h"

namespace {

void Walk(const zkui::MarkupNode& node, int depth) {
    FUZZ_CHECK(depth <= zkui::CMarkup::kMaxDepth + 1);
    FUZZ_CHECK(node.attrs.size() <= zkui::CMarkup::kMaxAttributes);
    for (const auto& a : node.attrs) {
        (void)node.Attr(a.name.c_str(), true);
        FUZZ_CHECK(node.Attr(a.name.c_str()) != nullptr);
        (void)zkui::ParseIntList(a.value, 4);
        (void)zkui::ParseRect(a.value);
        (void)zkui::ParseColor(a.value);
        (void)zkui::ParseBool(a.value);
        zkui::ImageDesc img = zkui::ParseImageDesc(a.value);
        (void)img;
        for (const auto& p : zkui::ParseAttributeList(a.value)) (void)zkui::ParseInt(p.second);
        (void)zkui::ContainsText(a.value, L"true");
    }
    for (const auto& c : node.children) Walk(c, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zkui::CMarkup xml;
    const bool ok = xml.Load(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(ok == xml.IsValid());
    if (!ok) {
        FUZZ_CHECK(!xml.Error().empty());
        return 0;
    }
    Walk(xml.Root(), 0);
    return 0;
}
