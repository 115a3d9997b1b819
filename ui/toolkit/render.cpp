#include "render.h"

#include "ui_values.h"
#include "zkbase/handles.h"

namespace zkui {

COLORREF ToColorRef(std::uint32_t argb) {
    // COLORREF keeps red in the low byte: 0xFF336699 becomes 0x00996633. The alpha byte is
    // dropped, so callers must deal with it themselves.
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

namespace {

BLENDFUNCTION PerPixelAlpha() {
    BLENDFUNCTION bf = {};
    bf.BlendOp = AC_SRC_OVER;
    // 255 adds no overall fading, so only each pixel's own alpha counts. AC_SRC_ALPHA expects the
    // colours to be premultiplied by it.
    bf.SourceConstantAlpha = 255;
    bf.AlphaFormat = AC_SRC_ALPHA;
    return bf;
}

}  // namespace

HBITMAP CreateDib32(HDC like, int w, int h, void** bits) {
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so the first pixel in bits is the top left one.
    // RenderToPixels and the GDI+ target in Stretched depend on that row order.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    // The pixel memory belongs to the bitmap: bits is valid only as long as the returned handle,
    // which the caller must delete.
    return ::CreateDIBSection(like, &bmi, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Plain GDI: under Wine a GDI+ fill of a window-sized rectangle costs milliseconds per paint.
void FillColor(HDC dc, const RECT& rc, std::uint32_t argb) {
    const unsigned alpha = argb >> 24;
    if (alpha == 0 || rc.right <= rc.left || rc.bottom <= rc.top) return;
    if (alpha == 255) {
        zk::BrushHandle brush(::CreateSolidBrush(ToColorRef(argb)));
        if (brush) ::FillRect(dc, &rc, brush.get());
        return;
    }
    // A translucent colour: one premultiplied pixel blended over the rectangle.
    void* bits = nullptr;
    zk::BitmapHandle pixel(CreateDib32(nullptr, 1, 1, &bits));
    if (!pixel || !bits) return;
    // Scales a channel by alpha, with 127 added to round to the nearest value. For 0x80FF0000 red
    // becomes (255 * 128 + 127) / 255 = 128, which gives the pixel 0x80800000.
    auto pre = [alpha](std::uint32_t c) { return (c * alpha + 127) / 255; };
    *static_cast<std::uint32_t*>(bits) = (alpha << 24) | (pre((argb >> 16) & 0xFF) << 16) |
                                         (pre((argb >> 8) & 0xFF) << 8) | pre(argb & 0xFF);
    zk::MemoryDc mem(::CreateCompatibleDC(dc));
    if (!mem) return;
    zk::SelectObjectScope select(mem.get(), pixel.get());
    ::AlphaBlend(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, mem.get(), 0, 0, 1, 1, PerPixelAlpha());
}

void DrawBorder(HDC dc, const RECT& rc, int size, std::uint32_t argb) {
    if (size <= 0 || argb == 0 || rc.right <= rc.left || rc.bottom <= rc.top) return;
    zk::BrushHandle brush(::CreateSolidBrush(ToColorRef(argb)));
    if (!brush) return;
    // The thickness is limited to the rectangle, so an edge cannot reach outside it: size 20 on a
    // rectangle 10 wide gives 10 and fills it. The edges overlap at the corners, which does not
    // show with a solid brush.
    int sx = size < (rc.right - rc.left) ? size : rc.right - rc.left;
    int sy = size < (rc.bottom - rc.top) ? size : rc.bottom - rc.top;
    RECT edges[4] = {
        {rc.left, rc.top, rc.right, rc.top + sy},
        {rc.left, rc.bottom - sy, rc.right, rc.bottom},
        {rc.left, rc.top, rc.left + sx, rc.bottom},
        {rc.right - sx, rc.top, rc.right, rc.bottom},
    };
    for (const RECT& e : edges) ::FillRect(dc, &e, brush.get());
}

void DrawTextIn(HDC dc, const RECT& rc, const std::wstring& text, std::uint32_t argb, HFONT font, UINT style) {
    if (text.empty() || rc.right <= rc.left || rc.bottom <= rc.top) return;
    zk::SelectObjectScope select(dc, font);
    // The mode and colour are put back at the end, because the DC is shared with whatever is drawn
    // next.
    int old_mode = ::SetBkMode(dc, TRANSPARENT);
    COLORREF old_color = ::SetTextColor(dc, ToColorRef(argb));
    // DrawTextW takes a writable rectangle and changes it for some styles, so it gets a copy.
    RECT box = rc;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, style | DT_NOPREFIX);
    ::SetTextColor(dc, old_color);
    ::SetBkMode(dc, old_mode);
}

bool StretchBilinear(const ImageData& image, const RECT& src, void* bits, int w, int h) {
    // GDI+ draws straight into the pixels, premultiplied as AlphaBlend wants them.
    Gdiplus::Bitmap target(w, h, w * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
    if (target.GetLastStatus() != Gdiplus::Ok) return false;
    Gdiplus::Graphics g(&target);
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    // Mirror the edge pixels outward so stretched edges do not fade into transparency.
    Gdiplus::ImageAttributes attrs;
    attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    return g.DrawImage(image.bitmap.get(), Gdiplus::Rect(0, 0, w, h), src.left, src.top, src.right - src.left,
                       src.bottom - src.top, Gdiplus::UnitPixel, &attrs) == Gdiplus::Ok;
}

namespace {

bool AllOpaque(const void* bits, int w, int h) {
    const auto* px = static_cast<const std::uint32_t*>(bits);
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; i < count; ++i)
        if ((px[i] >> 24) != 0xFF) return false;
    return true;
}

// The pixels of src (premultiplied) in a DIB of its size; true when every one is opaque.
bool SourcePixels(const ImageData& image, const RECT& src, zk::BitmapHandle* dib, bool* opaque) {
    const int sw = src.right - src.left, sh = src.bottom - src.top;
    void* bits = nullptr;
    dib->reset(CreateDib32(nullptr, sw, sh, &bits));
    if (!*dib || !bits) return false;
    Gdiplus::Rect rect(src.left, src.top, sw, sh);
    Gdiplus::BitmapData data = {};
    data.Width = static_cast<UINT>(sw);
    data.Height = static_cast<UINT>(sh);
    data.Stride = sw * 4;
    data.PixelFormat = PixelFormat32bppPARGB;
    data.Scan0 = bits;
    if (image.bitmap->LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                               PixelFormat32bppPARGB, &data) != Gdiplus::Ok)
        return false;
    image.bitmap->UnlockBits(&data);
    *opaque = AllOpaque(bits, sw, sh);
    return true;
}

// An opaque part stretched by GDI's halftone mode: the same averaging as GDI+'s high-quality
// bilinear (within one level per channel, measured), but under Wine about 10 ms instead of 90 ms
// for the 500 x 340 background, drawn once as the window first opens, while the download starts.
bool StretchOpaque(const zk::BitmapHandle& source, const RECT& src, HBITMAP target, void* bits, int w, int h) {
    zk::MemoryDc from(::CreateCompatibleDC(nullptr)), to(::CreateCompatibleDC(nullptr));
    if (!from || !to) return false;
    zk::SelectObjectScope selectFrom(from.get(), source.get()), selectTo(to.get(), target);
    ::SetStretchBltMode(to.get(), HALFTONE);
    ::SetBrushOrgEx(to.get(), 0, 0, nullptr);
    if (!::StretchBlt(to.get(), 0, 0, w, h, from.get(), 0, 0, src.right - src.left, src.bottom - src.top, SRCCOPY))
        return false;
    ::GdiFlush();
    // GDI's stretching keeps no alpha: the part is opaque, as its source was.
    auto* px = static_cast<std::uint32_t*>(bits);
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; i < count; ++i) px[i] |= 0xFF000000u;
    return true;
}

// The part src of the image stretched to w x h, made once and then kept with the image.
const StretchedPart* Stretched(const ImageData& image, const RECT& src, int w, int h) {
    const std::array<int, 6> key = {static_cast<int>(src.left), static_cast<int>(src.top), static_cast<int>(src.right),
                                    static_cast<int>(src.bottom), w, h};
    auto it = image.stretched.find(key);
    if (it != image.stretched.end()) return it->second.get();
    if (image.stretched.size() >= 64) image.stretched.clear();  // a control resized again and again
    auto part = std::make_unique<StretchedPart>();
    void* bits = nullptr;
    part->dib.reset(CreateDib32(nullptr, w, h, &bits));
    if (!part->dib || !bits) return nullptr;
    zk::BitmapHandle source;
    bool opaque = false;
    if (SourcePixels(image, src, &source, &opaque) && opaque &&
        StretchOpaque(source, src, part->dib.get(), bits, w, h)) {
        part->opaque = true;
        return image.stretched.emplace(key, std::move(part)).first->second.get();
    }
    if (!StretchBilinear(image, src, bits, w, h)) return nullptr;
    part->opaque = AllOpaque(bits, w, h);
    return image.stretched.emplace(key, std::move(part)).first->second.get();
}

}  // namespace

bool DrawImagePart(HDC dc, const ImageData& image, const RECT& dest, RECT src) {
    if (!image.bitmap || dest.right <= dest.left || dest.bottom <= dest.top) return false;
    // The source is cut to the image, and what remains is stretched over the whole target: for an
    // image 100 wide, a source from 90 to 120 becomes 90 to 100. A source entirely outside ends up
    // empty and is refused below.
    src.left = src.left < 0 ? 0 : src.left;
    src.top = src.top < 0 ? 0 : src.top;
    src.right = src.right > image.width ? image.width : src.right;
    src.bottom = src.bottom > image.height ? image.height : src.bottom;
    if (src.right <= src.left || src.bottom <= src.top) return false;
    const int w = dest.right - dest.left, h = dest.bottom - dest.top;
    const StretchedPart* part = Stretched(image, src, w, h);
    if (!part) return false;
    zk::MemoryDc mem(::CreateCompatibleDC(dc));
    if (!mem) return false;
    zk::SelectObjectScope select(mem.get(), part->dib.get());
    // With no transparency a straight copy gives the same picture as a blend, at less cost.
    if (part->opaque) return ::BitBlt(dc, dest.left, dest.top, w, h, mem.get(), 0, 0, SRCCOPY) != FALSE;
    return ::AlphaBlend(dc, dest.left, dest.top, w, h, mem.get(), 0, 0, w, h, PerPixelAlpha()) != FALSE;
}

bool DrawImageString(HDC dc, ImageCache& cache, const RECT& dest, const std::wstring& image_text) {
    if (image_text.empty()) return false;
    ImageDesc desc = ParseImageDesc(image_text);
    const ImageData* image = cache.Get(desc.file);
    if (!image) return false;
    RECT src = {0, 0, image->width, image->height};
    // A source given in the description replaces the whole-image default; DrawImagePart limits it
    // to the image.
    if (desc.has_source) src = {desc.source.left, desc.source.top, desc.source.right, desc.source.bottom};
    return DrawImagePart(dc, *image, dest, src);
}

}  // namespace zkui
