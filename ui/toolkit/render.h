#pragma once
// Drawing primitives used by the controls, all plain GDI at paint time: fills (blended when
// translucent), opaque borders, text (DrawTextW) and images (stretched once with GDI+, kept as
// premultiplied DIBs, then copied or blended).
#include <windows.h>

#include <cstdint>
#include <string>

#include "image_cache.h"

namespace zkui {

COLORREF ToColorRef(std::uint32_t argb);
// A top-down 32-bit DIB section of w x h; bits receives its pixels.
HBITMAP CreateDib32(HDC like, int w, int h, void** bits);

// Blends argb over the rectangle; alpha 0 draws nothing.
void FillColor(HDC dc, const RECT& rc, std::uint32_t argb);
// A frame of the given width inside rc, in argb's red, green and blue (its alpha is ignored).
void DrawBorder(HDC dc, const RECT& rc, int size, std::uint32_t argb);
// Text with a transparent background; "&" is an ordinary character. style: DT_* flags.
void DrawTextIn(HDC dc, const RECT& rc, const std::wstring& text, std::uint32_t argb, HFONT font, UINT style);
// Draws the part src of the image stretched over dest (src clipped to the image). False when
// nothing is drawn: an empty destination, or a part that lies outside the image.
bool DrawImagePart(HDC dc, const ImageData& image, const RECT& dest, RECT src);

// GDI+'s high-quality bilinear stretch of the part src into w x h premultiplied pixels at bits
// (what a part with transparency gets).
bool StretchBilinear(const ImageData& image, const RECT& src, void* bits, int w, int h);

// Draws an image attribute ("img/a.png" or "file='...' source='...'") over dest. False when it
// draws nothing: the image is missing or does not decode, or its part is empty.
bool DrawImageString(HDC dc, ImageCache& cache, const RECT& dest, const std::wstring& desc);

}  // namespace zkui
