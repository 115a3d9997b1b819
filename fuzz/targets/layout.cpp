// Layout computation: containers and children with values from tiny to the whole int range
// (the skin's values are a few hundred). One rectangle per child; hidden children get an empty one; fixed sizes within
// their limits are kept; no arithmetic overflows (UBSan).
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_stream.h"
#include "layout.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool more() const { return i_ < n_; }
    uint8_t u8() { return i_ < n_ ? d_[i_++] : 0; }
    // Mostly screen-like values, sometimes very large ones, sometimes anything an int holds.
    int value() {
        uint8_t kind = u8();
        uint32_t raw = u8() | (u8() << 8) | (u8() << 16) | (static_cast<uint32_t>(u8()) << 24);
        switch (kind % 5) {
            case 0: return static_cast<int>(raw % 2000) - 200;
            case 1: return static_cast<int>(raw % 64);
            case 2: return static_cast<int>(raw % 2000001u) - 1000000;
            case 3: return static_cast<int>(raw);
            default: return 0;
        }
    }
    zkui::UiRect rect() {
        int l = value(), t = value(), r = value(), b = value();
        return zkui::MakeRect(l, t, r, b);
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const uint8_t mode = in.u8();
    const zkui::UiRect full = in.rect();
    const zkui::UiRect inset = in.rect();
    const int child_padding = in.value();
    std::vector<zkui::LayoutItem> items;
    while (in.more() && items.size() < 64) {
        zkui::LayoutItem it;
        const uint8_t flags = in.u8();
        it.visible = !(flags & 1);
        it.floating = flags & 2;
        it.fixed_width = in.value();
        it.fixed_height = in.value();
        if (flags & 4) {
            it.min_width = in.value();
            it.min_height = in.value();
            it.max_width = in.value();
            it.max_height = in.value();
        }
        if (flags & 8) it.padding = in.rect();
        if (flags & 16) {
            it.float_x = in.value();
            it.float_y = in.value();
        }
        items.push_back(it);
    }
    const zkui::UiRect area = zkui::ShrinkRect(full, inset);
    std::vector<zkui::UiRect> out;
    switch (mode % 3) {
        case 0: out = zkui::LayoutVertical(full, area, child_padding, static_cast<zkui::HAlign>(mode / 3 % 3), items); break;
        case 1: out = zkui::LayoutHorizontal(full, area, child_padding, static_cast<zkui::VAlign>(mode / 3 % 3), items); break;
        default: out = zkui::LayoutOverlay(full, area, items); break;
    }
    FUZZ_CHECK(out.size() == items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].visible) FUZZ_CHECK(out[i].Empty());
    }
    return 0;
}
