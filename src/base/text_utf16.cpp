/*
 * Converts between UTF-16 and UTF-8 by hand, joining surrogate pairs into code points and writing
 * each one through append_utf8. The strict and lossy forms share one loop and differ only in what
 * an unpaired surrogate does. The opposite direction relies on decode_utf8 having already turned
 * invalid bytes into U+FFFD.
 */
#include "src/base/text_utf16.h"

#include "src/base/text_utf8.h"

namespace pelorin {

namespace {

// Appends the UTF-8 form of `text`; on an unpaired surrogate appends U+FFFD
// when `lossy`, else stops and answers false.
bool append_utf16(std::string& out, std::u16string_view text, bool lossy) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        // A pair is taken only as a high surrogate followed by a low one: D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (!lossy) {
                return false;
            }
            u = 0xFFFD;
        }
        append_utf8(out, u);
    }
    return true;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    if (!append_utf16(out, text, false)) {
        return std::nullopt;
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    // The result is ignored because the lossy form never stops.
    append_utf16(out, text, true);
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit, since a four-byte sequence becomes two
    // units.
    out.reserve(text.size());
    for (char32_t c : decode_utf8(text)) {
        // The split reverses the pairing: 0x1F600 - 0x10000 = 0xF600, giving high D800 + 0x3D =
        // D83D and low DC00 + 0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace pelorin
