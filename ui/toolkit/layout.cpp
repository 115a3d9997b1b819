#include "layout.h"

#include <algorithm>

namespace zkui {
namespace {

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

UiRect FloatRect(const UiRect& full, const LayoutItem& it) {
    int l = full.left + it.float_x;
    int t = full.top + it.float_y;
    return MakeRect(l, t, l + std::max(0, it.fixed_width), t + std::max(0, it.fixed_height));
}

// The stacking rule along one axis. "Main" is the stacking direction, "cross" the other one.
struct Axis {
    bool vertical;
    int Fixed(const LayoutItem& it) const { return vertical ? it.fixed_height : it.fixed_width; }
    int CrossFixed(const LayoutItem& it) const { return vertical ? it.fixed_width : it.fixed_height; }
    int Min(const LayoutItem& it) const { return vertical ? it.min_height : it.min_width; }
    int Max(const LayoutItem& it) const { return vertical ? it.max_height : it.max_width; }
    int CrossMin(const LayoutItem& it) const { return vertical ? it.min_width : it.min_height; }
    int CrossMax(const LayoutItem& it) const { return vertical ? it.max_width : it.max_height; }
    int PadBefore(const LayoutItem& it) const { return vertical ? it.padding.top : it.padding.left; }
    int PadAfter(const LayoutItem& it) const { return vertical ? it.padding.bottom : it.padding.right; }
    int CrossPadBefore(const LayoutItem& it) const { return vertical ? it.padding.left : it.padding.top; }
    int CrossPadAfter(const LayoutItem& it) const { return vertical ? it.padding.right : it.padding.bottom; }
};

// align: 0 start, 1 centre, 2 end (left/top, center/vcenter, right/bottom).
std::vector<UiRect> Stack(const UiRect& full, const UiRect& area, int child_padding, int align, bool vertical,
                          const std::vector<LayoutItem>& items) {
    const Axis ax{vertical};
    std::vector<UiRect> out(items.size());
    const int avail = vertical ? area.Height() : area.Width();
    const int cross_avail = vertical ? area.Width() : area.Height();
    const int main_start = vertical ? area.top : area.left;
    const int cross_start = vertical ? area.left : area.top;
    const int cross_end = vertical ? area.right : area.bottom;

    int count = 0, stretch = 0;
    long long fixed_total = 0;
    for (const auto& it : items) {
        if (!it.visible || it.floating) continue;
        ++count;
        int want = ax.Fixed(it);
        if (want <= 0) ++stretch;
        else fixed_total += Clamp(want, ax.Min(it), ax.Max(it));
        fixed_total += ax.PadBefore(it) + ax.PadAfter(it);
    }
    if (count > 1) fixed_total += static_cast<long long>(child_padding) * (count - 1);

    int each = 0;
    if (stretch > 0) each = static_cast<int>(std::max<long long>(0, (avail - fixed_total) / stretch));

    int pos = main_start;
    int seen_stretch = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LayoutItem& it = items[i];
        if (!it.visible) continue;
        if (it.floating) {
            out[i] = FloatRect(full, it);
            continue;
        }
        int size = ax.Fixed(it);
        if (size <= 0) {
            ++seen_stretch;
            if (seen_stretch == stretch) {
                // The last stretchable child takes the rounding remainder.
                long long rest = avail - fixed_total - static_cast<long long>(each) * (stretch - 1);
                size = static_cast<int>(std::max<long long>(0, rest));
            } else {
                size = each;
            }
        }
        size = Clamp(size, ax.Min(it), ax.Max(it));

        int cross = cross_avail - ax.CrossPadBefore(it) - ax.CrossPadAfter(it);
        int cross_fixed = ax.CrossFixed(it);
        if (cross_fixed > 0) cross = std::min(cross, cross_fixed);
        cross = Clamp(std::max(cross, 0), ax.CrossMin(it), ax.CrossMax(it));

        int c0;
        if (align == 1) c0 = (cross_start + cross_end) / 2 - cross / 2;
        else if (align == 2) c0 = cross_end - ax.CrossPadAfter(it) - cross;
        else c0 = cross_start + ax.CrossPadBefore(it);

        int m0 = pos + ax.PadBefore(it);
        out[i] = vertical ? MakeRect(c0, m0, c0 + cross, m0 + size) : MakeRect(m0, c0, m0 + size, c0 + cross);
        pos += ax.PadBefore(it) + size + ax.PadAfter(it) + child_padding;
    }
    return out;
}

}  // namespace

UiRect ShrinkRect(const UiRect& rc, const UiRect& by) {
    return MakeRect(rc.left + by.left, rc.top + by.top, rc.right - by.right, rc.bottom - by.bottom);
}

std::vector<UiRect> LayoutVertical(const UiRect& full, const UiRect& area, int child_padding, HAlign align,
                                   const std::vector<LayoutItem>& items) {
    int a = align == HAlign::Center ? 1 : align == HAlign::Right ? 2 : 0;
    return Stack(full, area, child_padding, a, true, items);
}

std::vector<UiRect> LayoutHorizontal(const UiRect& full, const UiRect& area, int child_padding, VAlign align,
                                     const std::vector<LayoutItem>& items) {
    int a = align == VAlign::Center ? 1 : align == VAlign::Bottom ? 2 : 0;
    return Stack(full, area, child_padding, a, false, items);
}

std::vector<UiRect> LayoutOverlay(const UiRect& full, const UiRect& area, const std::vector<LayoutItem>& items) {
    std::vector<UiRect> out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LayoutItem& it = items[i];
        if (!it.visible) continue;
        if (it.floating) {
            out[i] = FloatRect(full, it);
            continue;
        }
        UiRect rc = ShrinkRect(area, it.padding);
        int w = std::max(0, rc.Width()), h = std::max(0, rc.Height());
        if (it.fixed_width > 0) w = std::min(w, it.fixed_width);
        if (it.fixed_height > 0) h = std::min(h, it.fixed_height);
        w = Clamp(w, it.min_width, it.max_width);
        h = Clamp(h, it.min_height, it.max_height);
        out[i] = MakeRect(rc.left, rc.top, rc.left + w, rc.top + h);
    }
    return out;
}

}  // namespace zkui
