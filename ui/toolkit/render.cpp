#include "render.h"

#include "ui_values.h"
#include "win_handles.h"

namespace zkui {

COLORREF ToColorRef(std::uint32_t argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

void FillColor(HDC dc, const RECT& rc, std::uint32_t argb) {
    if ((argb >> 24) == 0 || rc.right <= rc.left || rc.bottom <= rc.top || !EnsureGdiplus()) return;
    Gdiplus::Graphics g(dc);
    Gdiplus::SolidBrush brush(Gdiplus::Color(static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                                             static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb)));
    g.FillRectangle(&brush, static_cast<INT>(rc.left), static_cast<INT>(rc.top), static_cast<INT>(rc.right - rc.left),
                    static_cast<INT>(rc.bottom - rc.top));
}

void DrawBorder(HDC dc, const RECT& rc, int size, std::uint32_t argb) {
    if (size <= 0 || argb == 0 || rc.right <= rc.left || rc.bottom <= rc.top) return;
    BrushHandle brush(::CreateSolidBrush(ToColorRef(argb)));
    if (!brush) return;
    int sx = size < (rc.right - rc.left) ? size : rc.right - rc.left;
    int sy = size < (rc.bottom - rc.top) ? size : rc.bottom - rc.top;
    RECT edges[4] = {
        {rc.left, rc.top, rc.right, rc.top + sy},
        {rc.left, rc.bottom - sy, rc.right, rc.bottom},
        {rc.left, rc.top, rc.left + sx, rc.bottom},
        {rc.right - sx, rc.top, rc.right, rc.bottom},
    };
    for (const RECT& e : edges) ::FillRect(dc, &e, brush.Get());
}

void DrawTextIn(HDC dc, const RECT& rc, const std::wstring& text, std::uint32_t argb, HFONT font, UINT style) {
    if (text.empty() || rc.right <= rc.left || rc.bottom <= rc.top) return;
    SelectObjectScope select(dc, font);
    int old_mode = ::SetBkMode(dc, TRANSPARENT);
    COLORREF old_color = ::SetTextColor(dc, ToColorRef(argb));
    RECT box = rc;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, style | DT_NOPREFIX);
    ::SetTextColor(dc, old_color);
    ::SetBkMode(dc, old_mode);
}

namespace {

// The part src of the image stretched to w x h, made once and then kept with the image.
const Gdiplus::Bitmap* Stretched(const ImageData& image, const RECT& src, int w, int h) {
    const std::array<int, 6> key = {static_cast<int>(src.left), static_cast<int>(src.top), static_cast<int>(src.right),
                                    static_cast<int>(src.bottom), w, h};
    auto it = image.stretched.find(key);
    if (it != image.stretched.end()) return it->second.get();
    if (image.stretched.size() >= 64) image.stretched.clear();  // a control resized again and again
    auto part = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppPARGB);
    if (part->GetLastStatus() != Gdiplus::Ok) return nullptr;
    {
        Gdiplus::Graphics g(part.get());
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        // Mirror the edge pixels outward so stretched edges do not fade into transparency.
        Gdiplus::ImageAttributes attrs;
        attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        g.DrawImage(image.bitmap.get(), Gdiplus::Rect(0, 0, w, h), src.left, src.top, src.right - src.left,
                    src.bottom - src.top, Gdiplus::UnitPixel, &attrs);
    }
    return image.stretched.emplace(key, std::move(part)).first->second.get();
}

}  // namespace

void DrawImagePart(HDC dc, const ImageData& image, const RECT& dest, RECT src) {
    if (!image.bitmap || dest.right <= dest.left || dest.bottom <= dest.top) return;
    src.left = src.left < 0 ? 0 : src.left;
    src.top = src.top < 0 ? 0 : src.top;
    src.right = src.right > image.width ? image.width : src.right;
    src.bottom = src.bottom > image.height ? image.height : src.bottom;
    if (src.right <= src.left || src.bottom <= src.top) return;
    const int w = dest.right - dest.left, h = dest.bottom - dest.top;
    const Gdiplus::Bitmap* part = Stretched(image, src, w, h);
    if (!part) return;
    Gdiplus::Graphics g(dc);
    g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.DrawImage(const_cast<Gdiplus::Bitmap*>(part), Gdiplus::Rect(dest.left, dest.top, w, h), 0, 0, w, h,
                Gdiplus::UnitPixel);
}

bool DrawImageString(HDC dc, ImageCache& cache, const RECT& dest, const std::wstring& image_text) {
    if (image_text.empty()) return false;
    ImageDesc desc = ParseImageDesc(image_text);
    const ImageData* image = cache.Get(desc.file);
    if (!image) return false;
    RECT src = {0, 0, image->width, image->height};
    if (desc.has_source) src = {desc.source.left, desc.source.top, desc.source.right, desc.source.bottom};
    DrawImagePart(dc, *image, dest, src);
    return true;
}

}  // namespace zkui
