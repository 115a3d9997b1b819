/*
 * Computes child rectangles for vertical, horizontal and overlay containers from plain numbers,
 * keeping no state between calls. The two stacking layouts translate their alignment into a number
 * and share one routine, in which Axis swaps width and height. That routine first totals the fixed
 * sizes, paddings and gaps, then places the children in order and divides the remaining space
 * among those without a fixed size. Results have the same indices as the items, so hidden children
 * keep a default entry.
 */
#include "layout.h"

#include <algorithm>

namespace zkui {
namespace {

// Sizes and positions are summed in 64 bits: a layout file may hold values far beyond any screen.
using i64 = long long;

// When the limits cross, lo wins: a minimum of 50 with a maximum of 20 gives 50.
i64 Clamp(i64 v, i64 lo, i64 hi) { return std::max(lo, std::min(v, hi)); }

// The stacking rule along one axis. "Main" is the stacking direction, "cross" the other one.
struct Axis {
    // True stacks top to bottom, making height the main size; false stacks left to right, making
    // width the main size.
    bool vertical;
    i64 Fixed(const LayoutItem& it) const { return vertical ? it.fixed_height : it.fixed_width; }
    i64 CrossFixed(const LayoutItem& it) const { return vertical ? it.fixed_width : it.fixed_height; }
    i64 Min(const LayoutItem& it) const { return vertical ? it.min_height : it.min_width; }
    i64 Max(const LayoutItem& it) const { return vertical ? it.max_height : it.max_width; }
    i64 CrossMin(const LayoutItem& it) const { return vertical ? it.min_width : it.min_height; }
    i64 CrossMax(const LayoutItem& it) const { return vertical ? it.max_width : it.max_height; }
    i64 PadBefore(const LayoutItem& it) const { return vertical ? it.padding.top : it.padding.left; }
    i64 PadAfter(const LayoutItem& it) const { return vertical ? it.padding.bottom : it.padding.right; }
    i64 CrossPadBefore(const LayoutItem& it) const { return vertical ? it.padding.left : it.padding.top; }
    i64 CrossPadAfter(const LayoutItem& it) const { return vertical ? it.padding.right : it.padding.bottom; }
};

// align: 0 start, 1 centre, 2 end (left/top, center/vcenter, right/bottom).
std::vector<UiRect> Stack(const UiRect& full, const UiRect& area, int child_padding, int align, bool vertical,
                          const std::vector<LayoutItem>& items) {
    const Axis ax{vertical};
    std::vector<UiRect> out(items.size());
    const i64 main_start = vertical ? area.top : area.left;
    const i64 avail = (vertical ? static_cast<i64>(area.bottom) : area.right) - main_start;
    const i64 cross_start = vertical ? area.left : area.top;
    const i64 cross_end = vertical ? area.right : area.bottom;
    const i64 cross_avail = cross_end - cross_start;

    i64 count = 0, stretch = 0;
    i64 fixed_total = 0;
    for (const auto& it : items) {
        if (!it.visible || it.floating) continue;
        ++count;
        // A fixed size is clamped before it is totalled, just as it is when placed: a height of 30
        // with a minimum of 50 counts as 50 in both passes. Padding counts for stretchable
        // children too.
        i64 want = ax.Fixed(it);
        if (want <= 0) ++stretch;
        else fixed_total += Clamp(want, ax.Min(it), ax.Max(it));
        fixed_total += ax.PadBefore(it) + ax.PadAfter(it);
    }
    // Gaps lie between children, so three visible children with a child padding of 5 use 10.
    if (count > 1) fixed_total += child_padding * (count - 1);

    i64 each = 0;
    // With 100 available, 10 taken and 4 stretchable children, each gets 22 and the last gets 100
    // - 10 - 66 = 24. When the fixed parts exceed the space, the share is 0 rather than negative.
    if (stretch > 0) each = std::max<i64>(0, (avail - fixed_total) / stretch);

    i64 pos = main_start;
    i64 seen_stretch = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LayoutItem& it = items[i];
        if (!it.visible) continue;
        // A floating child is placed from the full rectangle and leaves pos alone, so its siblings
        // are stacked as if it were not there.
        if (it.floating) {
            out[i] = FloatRect(full, it);
            continue;
        }
        i64 size = ax.Fixed(it);
        if (size <= 0) {
            ++seen_stretch;
            // The last stretchable child takes the rounding remainder.
            size = seen_stretch == stretch ? std::max<i64>(0, avail - fixed_total - each * (stretch - 1)) : each;
        }
        // The limits of a stretchable child apply only now, after the shares are set: a share of
        // 50 with a maximum of 20 becomes 20, and the other 30 are not divided again.
        size = Clamp(size, ax.Min(it), ax.Max(it));

        i64 cross = cross_avail - ax.CrossPadBefore(it) - ax.CrossPadAfter(it);
        i64 cross_fixed = ax.CrossFixed(it);
        // A fixed cross size can shrink the child but not widen it: with 80 left after padding, 50
        // gives 50 and 200 gives 80. The minimum applied next may still exceed the area.
        if (cross_fixed > 0) cross = std::min(cross, cross_fixed);
        cross = Clamp(std::max<i64>(cross, 0), ax.CrossMin(it), ax.CrossMax(it));

        i64 c0;
        // Centring uses the midpoint of the area: in 0 to 100, a child of 40 runs from 30 to 70.
        if (align == 1) c0 = (cross_start + cross_end) / 2 - cross / 2;
        else if (align == 2) c0 = cross_end - ax.CrossPadAfter(it) - cross;
        else c0 = cross_start + ax.CrossPadBefore(it);

        i64 m0 = pos + ax.PadBefore(it);
        out[i] = vertical ? MakeRect64(c0, m0, c0 + cross, m0 + size) : MakeRect64(m0, c0, m0 + size, c0 + cross);
        // The gap is also added after the last child, where it has no effect because pos is not
        // used again.
        pos += ax.PadBefore(it) + size + ax.PadAfter(it) + child_padding;
    }
    return out;
}

}  // namespace

// Minimum and maximum sizes do not apply here, and a floating child without a fixed size gets zero
// extent. With full.left 10, float_x 5 and width 30 it spans 15 to 45.
UiRect FloatRect(const UiRect& full, const LayoutItem& it) {
    i64 l = static_cast<i64>(full.left) + it.float_x;
    i64 t = static_cast<i64>(full.top) + it.float_y;
    return MakeRect64(l, t, l + std::max(0, it.fixed_width), t + std::max(0, it.fixed_height));
}

UiRect ShrinkRect(const UiRect& rc, const UiRect& by) {
    return MakeRect64(static_cast<i64>(rc.left) + by.left, static_cast<i64>(rc.top) + by.top,
                      static_cast<i64>(rc.right) - by.right, static_cast<i64>(rc.bottom) - by.bottom);
}

std::vector<UiRect> LayoutVertical(const UiRect& full, const UiRect& area, int child_padding, HAlign align,
                                   const std::vector<LayoutItem>& items) {
    // Alignment acts across the stacking direction, so a vertical stack takes a horizontal one.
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
        const UiRect rc = ShrinkRect(area, it.padding);
        // Padding larger than the area gives size 0 instead of a negative one.
        i64 w = std::max<i64>(0, static_cast<i64>(rc.right) - rc.left);
        i64 h = std::max<i64>(0, static_cast<i64>(rc.bottom) - rc.top);
        // As in stacking, a fixed size can reduce the filled size but not extend it; the minimum
        // below can.
        if (it.fixed_width > 0) w = std::min<i64>(w, it.fixed_width);
        if (it.fixed_height > 0) h = std::min<i64>(h, it.fixed_height);
        w = Clamp(w, it.min_width, it.max_width);
        h = Clamp(h, it.min_height, it.max_height);
        out[i] = MakeRect64(rc.left, rc.top, static_cast<i64>(rc.left) + w, static_cast<i64>(rc.top) + h);
    }
    return out;
}

}  // namespace zkui
