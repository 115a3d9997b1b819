#pragma once
// Layout computation for the stacking containers. Pure arithmetic, no windows.h.
#include <vector>

#include "ui_geometry.h"

namespace zkui {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

// What a container needs to know about one child.
struct LayoutItem {
    bool visible = true;
    bool floating = false;
    int fixed_width = 0;   // 0: not fixed
    int fixed_height = 0;  // 0: not fixed
    int min_width = 0, min_height = 0;
    int max_width = 9999, max_height = 9999;
    UiRect padding;
    int float_x = 0, float_y = 0;  // position of a floating child in its parent
};

// Rectangles for every child, in order. full: the container's rectangle; area: that rectangle
// shrunk by the inset (and the scroll bar). Invisible children get an empty rectangle;
// floating children sit at their position relative to the full rectangle.
std::vector<UiRect> LayoutVertical(const UiRect& full, const UiRect& area, int child_padding, HAlign align,
                                   const std::vector<LayoutItem>& items);
std::vector<UiRect> LayoutHorizontal(const UiRect& full, const UiRect& area, int child_padding, VAlign align,
                                     const std::vector<LayoutItem>& items);
// Children of a plain container all fill the area (less their padding).
std::vector<UiRect> LayoutOverlay(const UiRect& full, const UiRect& area, const std::vector<LayoutItem>& items);

UiRect ShrinkRect(const UiRect& rc, const UiRect& by);
// Where a floating child sits in a container whose rectangle is full.
UiRect FloatRect(const UiRect& full, const LayoutItem& it);

}  // namespace zkui
