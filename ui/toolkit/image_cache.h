#pragma once
// Decoded skin images, found by path as the file system compares names ("/" and "\\" alike). An image that cannot be found or
// decoded is remembered as missing and simply not drawn.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gdiplus_env.h"
#include "zkbase/handles.h"

namespace zkui {

// A part of an image at the size it is drawn, as a premultiplied 32-bit DIB: GDI copies or blends
// it with the clip region applied, which costs a fraction of a GDI+ DrawImage per paint.
struct StretchedPart {
    zk::BitmapHandle dib;
    bool opaque = false;  // every pixel has alpha 255: a plain copy suffices
};

struct ImageData {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;  // our own copy: no stream behind it
    int width = 0;
    int height = 0;
    // Stretched parts by (source rectangle, size): high-quality stretching is slow, and every
    // paint draws the same parts at the same sizes.
    mutable std::map<std::array<int, 6>, std::unique_ptr<StretchedPart>> stretched;
};

// Decodes PNG (or any format GDI+ reads) from bytes; null when it does not decode.
std::unique_ptr<ImageData> DecodeImage(const std::string& bytes);

class ImageCache {
public:
    // Null when the image is missing or does not decode.
    const ImageData* Get(const std::wstring& path);
    void Clear() { images_.clear(); }

private:
    // A handful of images per window: a list searched in order is enough.
    std::vector<std::pair<std::wstring, std::unique_ptr<ImageData>>> images_;
};

}  // namespace zkui
