/*
 * Decodes and encodes UTF-8 by hand around one validator, valid_sequence, which both is_valid_utf8
 * and decode_utf8 call at each position. The decoder turns each invalid byte into U+FFFD and moves
 * on by one byte. Trimming decodes, slices and re-encodes. The control and case helpers work byte
 * by byte on ASCII only.
 */
#include "src/base/text_utf8.h"

#include <cstdint>

namespace pelorin {

namespace {

// Length of the valid sequence at `i`, or 0.
size_t valid_sequence(std::string_view t, size_t i, char32_t& out) {
    // Bytes are read unsigned, so lead bytes from 0x80 up compare correctly whatever the
    // signedness of char.
    auto b = [&](size_t k) { return static_cast<uint8_t>(t[k]); };
    uint8_t c = b(i);
    if (c < 0x80) {
        out = c;
        return 1;
    }
    size_t n;
    char32_t cp;
    char32_t min;
    // The lead byte's pattern sets the length, and `min` rejects overlong forms: C0 80 decodes to
    // 0, below 0x80, and fails.
    if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // Continuation bytes 80–BF and bytes F8–FF cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + n > t.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Code points above 0x10FFFF and surrogate values are refused as well.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    out = cp;
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    char32_t c;
    for (size_t i = 0; i < text.size();) {
        size_t n = valid_sequence(text, i, c);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    char32_t c;
    for (size_t i = 0; i < text.size();) {
        size_t n = valid_sequence(text, i, c);
        if (n == 0) {
            out.push_back(0xFFFD);
            // Moving by one byte means "E2 82 61" gives FFFD, FFFD, 'a': each stray byte gets its
            // own replacement.
            ++i;
        } else {
            out.push_back(c);
            i += n;
        }
    }
    return out;
}

// There is no check here: c must be at most 0x10FFFF, which decoded, paired and U+FFFD values all
// are.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode_utf8(const std::vector<char32_t>& code_points) {
    std::string out;
    // One byte per code point is only the minimum, so larger points grow the string past this.
    out.reserve(code_points.size());
    for (char32_t c : code_points) {
        append_utf8(out, c);
    }
    return out;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string trim_unicode(std::string_view text) {
    std::vector<char32_t> cps = decode_utf8(text);
    size_t first = 0;
    size_t last = cps.size();
    while (first < last && is_unicode_white_space(cps[first])) {
        ++first;
    }
    while (last > first && is_unicode_white_space(cps[last - 1])) {
        --last;
    }
    // Invalid bytes become U+FFFD in decoding, so invalid input changes even when there is nothing
    // to trim.
    return encode_utf8(std::vector<char32_t>(cps.begin() + first, cps.begin() + last));
}

bool has_control_character(std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        // Only single bytes are tested, so C1 controls such as U+0085 are not reported.
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// The string arrives as a copy, is lowered in place and returned.
std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

}  // namespace pelorin
