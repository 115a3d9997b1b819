// The shared text helpers: the lossy decoders agree with each other and always give
// well-formed text, strict decoding accepts exactly what needs no replacement and converts
// back to the same bytes, and percent decoding never grows its input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zkbase/text.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string clean = zk::SanitizeUtf8(bytes);
    const auto decoded = zk::WideFromUtf8(clean);
    Require(decoded.has_value());
    Require(*decoded == zk::WideFromUtf8Lossy(bytes));
    Require(zk::Utf8FromWideLossy(*decoded) == clean);

    const auto strict = zk::WideFromUtf8(bytes);
    Require(strict.has_value() == (clean == bytes));
    if (strict) Require(zk::Utf8FromWide(*strict).value_or("") == bytes);

    // The bytes taken as wide units: unpaired surrogates are the only ill-formed part.
    std::wstring units;
    for (size_t i = 0; i + 1 < size; i += 2) units += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    const std::string lossy = zk::Utf8FromWideLossy(units);
    Require(zk::WideFromUtf8(lossy).has_value());
    const auto exact = zk::Utf8FromWide(units);
    if (exact) Require(*exact == lossy);

    Require(zk::PercentDecode(bytes).size() <= size);
    return 0;
}
