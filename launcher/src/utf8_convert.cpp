// UTF-8 <-> wide conversions. Plain C++ (no Windows API), so the manifest code that uses them
// can be built natively as well.
#include <cstdint>
#include <cstdio>

#include "text_convert.h"

namespace {

void ReportBadConversion() {
    std::fputs("bad conversion\n", stderr);
    std::fflush(stderr);
}

void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void PutWide(std::wstring& out, uint32_t cp) {
    if (cp >= 0x10000 && sizeof(wchar_t) == 2) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 | (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 | (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

}  // namespace

std::string WideToUtf8(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t cp = static_cast<uint32_t>(wide[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate needs its low half right behind it.
            const uint32_t low = i + 1 < wide.size() ? static_cast<uint32_t>(wide[i + 1]) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                ReportBadConversion();
                return {};
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            ReportBadConversion();
            return {};
        }
        PutUtf8(out, cp);
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = static_cast<uint8_t>(utf8[i]);
        uint32_t cp;
        size_t extra;
        uint32_t min;
        if (lead < 0x80) {
            cp = lead, extra = 0, min = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            cp = lead & 0x1F, extra = 1, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F, extra = 2, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07, extra = 3, min = 0x10000;
        } else {
            // A continuation byte where a character should start, or a byte UTF-8 never uses.
            ReportBadConversion();
            return {};
        }
        if (n - i - 1 < extra) {
            ReportBadConversion();
            return {};
        }
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t b = static_cast<uint8_t>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) {
                ReportBadConversion();
                return {};
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
        if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            ReportBadConversion();
            return {};
        }
        PutWide(out, cp);
        i += extra + 1;
    }
    return out;
}
