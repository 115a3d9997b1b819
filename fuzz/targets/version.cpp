// Version texts: ParseVersion against the C library's "%d.%d.%d.%d" on the same text (where
// no number overflows, the one place the two may differ by design), and NeedsUpdate as an
// order: never true both ways, false for equal texts.
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "fuzz_stream.h"
#include "version_compare.h"

namespace {

bool NoLongNumbers(const std::wstring& s) {
    int run = 0;
    for (wchar_t c : s) {
        run = (c >= L'0' && c <= L'9') ? run + 1 : 0;
        if (run > 9) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two texts separated by the first zero byte; each byte becomes one character.
    std::wstring a, b;
    size_t i = 0;
    for (; i < size && data[i] != 0; ++i) a += static_cast<wchar_t>(data[i]);
    for (++i; i < size; ++i) b += static_cast<wchar_t>(data[i] == 0 ? L' ' : data[i]);

    for (const std::wstring* s : {&a, &b}) {
        int32_t parts[4];
        const int n = ParseVersion(*s, parts);
        FUZZ_CHECK(n >= 0 && n <= 4);
        for (int k = n; k < 4; ++k) FUZZ_CHECK(parts[k] == 0);
        bool ascii = true;
        for (wchar_t c : *s) ascii = ascii && c < 0x80;
        if (ascii && NoLongNumbers(*s)) {
            int ref[4] = {0, 0, 0, 0};
            int got = std::swscanf(s->c_str(), L"%d.%d.%d.%d", &ref[0], &ref[1], &ref[2], &ref[3]);
            if (got < 0) got = 0;
            FUZZ_CHECK(got == n);
            for (int k = 0; k < n; ++k) FUZZ_CHECK(ref[k] == parts[k]);
        }
    }
    const bool ab = NeedsUpdate(a, b);
    const bool ba = NeedsUpdate(b, a);
    if (a.empty() || b.empty()) {
        FUZZ_CHECK(ab && ba);
    } else {
        FUZZ_CHECK(!(ab && ba));
        FUZZ_CHECK(!NeedsUpdate(a, a));
    }
    return 0;
}
