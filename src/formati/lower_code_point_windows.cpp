#include "src/formati/lower_code_point.h"

#include <windows.h>

namespace pelorin {

// The invariant locale's lower case, which covers code points beyond the
// Basic Multilingual Plane through their surrogate pairs.
char32_t lower_code_point(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return c;
    }
    wchar_t in[2];
    int n = 1;
    if (c < 0x10000) {
        in[0] = static_cast<wchar_t>(c);
    } else {
        in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        n = 2;
    }
    wchar_t out[4];
    int m =
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, n, out, 4, nullptr, nullptr, 0);
    if (m == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) {
        return out[0];
    }
    if (m == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF) {
        return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
    }
    return c;
}

}  // namespace pelorin
