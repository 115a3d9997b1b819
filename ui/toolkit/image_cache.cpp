/*
 * Decodes skin images into bitmaps that need no source stream and keeps them by path, so repeated
 * requests do not read or decode again. A request is matched against the stored names first; on a
 * miss the file is loaded, decoded and stored, even when the result is null.
 */
#include "image_cache.h"

#include <shlwapi.h>

#include <cstring>

#include "skin_resources.h"
#include "zkbase/com.h"
#include "zkbase/windows_text.h"

namespace zkui {

std::unique_ptr<ImageData> DecodeImage(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF || !EnsureGdiplus()) return nullptr;
    // Declared before decoded and so destroyed after it: the GDI+ bitmap may still read from the
    // stream while it exists.
    zk::ComPtr<IStream> stream =
        zk::AdoptCom(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    if (!stream) return nullptr;
    std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream.get()));
    if (!decoded || decoded->GetLastStatus() != Gdiplus::Ok) return nullptr;
    const int w = static_cast<int>(decoded->GetWidth()), h = static_cast<int>(decoded->GetHeight());
    // At four bytes per pixel, the largest accepted image, 16384 by 16384, takes 1 GiB.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;

    // Copy the pixels into a bitmap of our own so the stream is not needed afterwards.
    auto copy = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
    if (copy->GetLastStatus() != Gdiplus::Ok) return nullptr;
    Gdiplus::Rect all(0, 0, w, h);
    Gdiplus::BitmapData src, dst;
    // Both locks ask for 32-bit ARGB, whatever the source format, so the rows can be copied byte
    // for byte.
    if (decoded->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &src) != Gdiplus::Ok) return nullptr;
    bool ok = copy->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &dst) == Gdiplus::Ok;
    if (ok) {
        // Rows are copied singly because the two strides may differ; a row 100 pixels wide copies
        // 400 bytes.
        for (int y = 0; y < h; ++y) {
            std::memcpy(static_cast<BYTE*>(dst.Scan0) + static_cast<std::ptrdiff_t>(y) * dst.Stride,
                        static_cast<const BYTE*>(src.Scan0) + static_cast<std::ptrdiff_t>(y) * src.Stride,
                        static_cast<std::size_t>(w) * 4);
        }
        copy->UnlockBits(&dst);
    }
    decoded->UnlockBits(&src);
    if (!ok) return nullptr;

    auto image = std::make_unique<ImageData>();
    image->bitmap = std::move(copy);
    image->width = w;
    image->height = h;
    return image;
}

// The returned pointer stays valid when the list grows, since the images are held by unique_ptr;
// Clear ends its life.
const ImageData* ImageCache::Get(const std::wstring& path) {
    std::wstring key = path;
    for (auto& c : key) {
        if (c == L'\\') c = L'/';
    }
    for (const auto& entry : images_) {
        if (zk::EqualsFileNameNoCase(entry.first, key)) return entry.second.get();
    }
    std::string bytes;
    std::unique_ptr<ImageData> image;
    if (LoadSkinFile(path, SkinFileKind::Image, bytes)) image = DecodeImage(bytes);
    const ImageData* result = image.get();
    images_.emplace_back(std::move(key), std::move(image));  // a missing image is remembered too
    return result;
}

}  // namespace zkui
