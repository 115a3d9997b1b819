#pragma once
// Plain geometry for the parts of the toolkit that must build without windows.h
// (markup, values, layout); the same field order as a Windows RECT.

#include <climits>

namespace zkui {

// Pixel arithmetic runs in 64 bits; results beyond the int range saturate instead of wrapping.
inline int SaturateInt(long long v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

struct UiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return SaturateInt(static_cast<long long>(right) - left); }
    int Height() const { return SaturateInt(static_cast<long long>(bottom) - top); }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const UiRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const UiRect& o) const { return !(*this == o); }
};

inline UiRect MakeRect(int l, int t, int r, int b) {
    UiRect rc;
    rc.left = l;
    rc.top = t;
    rc.right = r;
    rc.bottom = b;
    return rc;
}

inline UiRect MakeRect64(long long l, long long t, long long r, long long b) {
    return MakeRect(SaturateInt(l), SaturateInt(t), SaturateInt(r), SaturateInt(b));
}

}  // namespace zkui
