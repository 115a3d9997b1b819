#pragma once
// Decoded skin images, keyed by path without regard to case. An image that cannot be found or
// decoded is remembered as missing and simply not drawn.
#include <array>
#include <map>
#include <memory>
#include <string>

#include "gdiplus_env.h"

namespace zkui {

struct ImageData {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;  // our own copy: no stream behind it
    int width = 0;
    int height = 0;
    // Stretched parts by (source rectangle, size): high-quality stretching is slow, and every
    // paint draws the same parts at the same sizes.
    mutable std::map<std::array<int, 6>, std::unique_ptr<Gdiplus::Bitmap>> stretched;
};

// Decodes PNG (or any format GDI+ reads) from bytes; null when it does not decode.
std::unique_ptr<ImageData> DecodeImage(const std::string& bytes);

class ImageCache {
public:
    // Null when the image is missing or does not decode.
    const ImageData* Get(const std::wstring& path);
    void Clear() { images_.clear(); }

private:
    std::map<std::wstring, std::unique_ptr<ImageData>> images_;
};

}  // namespace zkui
