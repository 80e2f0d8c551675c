/*
 * Converts between RGBA images and Windows device-independent bitmaps. Writing gives either a
 * 124-byte header with bitfield masks and an sRGB tag, or a plain 40-byte header, both followed by
 * bottom-up BGRA rows. Reading accepts 16-, 24- and 32-bit uncompressed or bitfield bitmaps. It
 * checks the header, the sides, the bit depth, the pixel cap and the row data length before
 * allocating, then scales every channel through Channel into top-down RGBA. All fields are
 * little-endian.
 */
#include "src/app/piattaforma/clipboard_dib.h"

#include <bit>
#include <new>

#include "src/formati/formati.h"  // DECODE_LIMIT

namespace pelorin {

namespace {

constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t V5_HEADER_BYTES = 124;
constexpr uint32_t BI_RGB_CODE = 0;
constexpr uint32_t BI_BITFIELDS_CODE = 3;
constexpr uint32_t BI_ALPHABITFIELDS_CODE = 6;
constexpr uint32_t SRGB_COLOR_SPACE = 0x73524742;  // 'sRGB'
constexpr uint32_t GM_IMAGES_INTENT = 4;
// Larger sides are refused before any size arithmetic can overflow.
constexpr int64_t MAX_SIDE = 1 << 30;

// Little-endian writes into a buffer that is already sized; `at` must leave room for the value.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The header both kinds begin with, then the rows: BGRA, bottom row first.
std::vector<uint8_t> bitmap(const RgbaImage& image, uint32_t header_bytes, uint32_t compression) {
    // Four bytes per pixel always make a multiple of four, so the rows need no padding.
    const size_t row = size_t{image.width} * 4;
    std::vector<uint8_t> out(header_bytes + row * image.height, 0);
    put32(out, 0, header_bytes);
    put32(out, 4, image.width);
    put32(out, 8, image.height);  // positive: bottom-up, which every reader takes
    put16(out, 12, 1);
    put16(out, 14, 32);
    put32(out, 16, compression);
    put32(out, 20, static_cast<uint32_t>(row * image.height));
    uint8_t* dst = out.data() + header_bytes;
    // `y-- > 0` walks from the last row down to row 0 without unsigned wraparound, and does
    // nothing for height 0.
    for (uint32_t y = image.height; y-- > 0;) {
        const uint8_t* src = image.at(0, y);
        for (uint32_t x = 0; x < image.width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
    return out;
}

// One colour mask: where its lowest bit is and how many bits it holds;
// a value read through it is scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // Example: mask 0x7C00 gives shift 10 and max 31.
    explicit Channel(uint32_t m) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    uint8_t read(uint32_t pixel) const {
        if (max == 0) {
            return 0;
        }
        uint32_t v = (pixel & mask) >> shift;
        // Rounded scaling: with max 31, a value of 16 gives (16·255 + 15)/31 = 132, and 31 gives
        // 255.
        return static_cast<uint8_t>((uint64_t{v} * 255 + max / 2) / max);
    }
};

}  // namespace

std::vector<uint8_t> image_to_dibv5(const RgbaImage& image) {
    std::vector<uint8_t> out = bitmap(image, V5_HEADER_BYTES, BI_BITFIELDS_CODE);
    // In a little-endian 32-bit pixel, the bytes B, G, R, A put red in bits 16–23, hence these
    // masks.
    put32(out, 40, 0x00FF0000);  // red
    put32(out, 44, 0x0000FF00);  // green
    put32(out, 48, 0x000000FF);  // blue
    put32(out, 52, 0xFF000000);  // alpha
    put32(out, 56, SRGB_COLOR_SPACE);
    put32(out, 108, GM_IMAGES_INTENT);
    return out;
}

// The 40-byte form has no masks; the fourth byte of each pixel still holds alpha.
std::vector<uint8_t> image_to_dib(const RgbaImage& image) {
    return bitmap(image, INFO_HEADER_BYTES, BI_RGB_CODE);
}

std::optional<ClipboardImage> image_from_dib(const uint8_t* data, size_t size) {
    if (data == nullptr || size < INFO_HEADER_BYTES) {
        return std::nullopt;
    }
    const uint32_t header = get32(data);
    if (header < INFO_HEADER_BYTES || header > size) {
        return std::nullopt;
    }
    // These are signed 32-bit fields; a negative height marks top-down rows.
    const int64_t width = static_cast<int32_t>(get32(data + 4));
    const int64_t signed_height = static_cast<int32_t>(get32(data + 8));
    const uint16_t bits = get16(data + 14);
    const uint32_t compression = get32(data + 16);
    const uint32_t colours_used = get32(data + 32);
    const bool top_down = signed_height < 0;
    const int64_t height = top_down ? -signed_height : signed_height;
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) {
        return std::nullopt;
    }
    if (bits != 16 && bits != 24 && bits != 32) {
        return std::nullopt;
    }
    // The pixel cap is the same as in accept_clipboard_image; sides of at most 2^30 keep this
    // product within 64 bits.
    if (uint64_t(width) * uint64_t(height) > DECODE_LIMIT / 4) {
        return std::nullopt;
    }

    // Masks: inside a longer header, or after a 40-byte one.
    uint64_t offset = header;
    uint32_t masks[4] = {0, 0, 0, 0};
    bool has_alpha_mask = false;
    if (compression == BI_BITFIELDS_CODE || compression == BI_ALPHABITFIELDS_CODE) {
        if (bits == 24) {
            return std::nullopt;
        }
        const uint8_t* at = data + INFO_HEADER_BYTES;
        unsigned count = compression == BI_ALPHABITFIELDS_CODE ? 4 : 3;
        // With a 40-byte header, the data must reach past the masks, and the rows start after
        // them.
        if (header == INFO_HEADER_BYTES) {
            if (size < uint64_t{INFO_HEADER_BYTES} + 4 * count) {
                return std::nullopt;
            }
            offset += 4 * count;
        } else {
            // A header of at least 56 bytes has room for the alpha mask at bytes 52..55; below 52,
            // even the three colour masks do not fit.
            count = header >= 56 ? 4 : 3;
            if (header < 52) {
                return std::nullopt;
            }
        }
        for (unsigned i = 0; i < count; ++i) {
            masks[i] = get32(at + 4 * i);
        }
        has_alpha_mask = masks[3] != 0;
    } else if (compression == BI_RGB_CODE) {
        // Without bitfields, 16-bit pixels are 5-5-5 and 32-bit ones carry alpha in the top byte,
        // which the end of this function may overrule.
        if (bits == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else {
            masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
            masks[3] = bits == 32 ? 0xFF000000 : 0;
        }
    } else {
        return std::nullopt;  // compressed or embedded JPEG/PNG rows
    }
    // A colour table may stand before the rows even where no palette is used.
    offset += uint64_t{colours_used} * 4;

    // Rows are padded to whole 32-bit words. Example: width 3 at 24 bits needs 9 bytes and is
    // stored in 12.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    // Dividing keeps the check free of overflow; every row must lie fully within the data.
    if (offset > size || (size - offset) / stride < uint64_t(height)) {
        return std::nullopt;
    }

    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    const unsigned bytes_per_pixel = bits / 8;
    ClipboardImage out;
    out.width = uint64_t(width);
    out.height = uint64_t(height);
    // A refused allocation ends the read with no image instead of an exception.
    try {
        out.bytes.resize(static_cast<size_t>(out.width * out.height * 4));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    bool any_alpha = false;
    for (int64_t y = 0; y < height; ++y) {
        // Output rows are always top-down, so bottom-up input is read from its last row first.
        const int64_t source_row = top_down ? y : height - 1 - y;
        const uint8_t* src = data + offset + uint64_t(source_row) * stride;
        uint8_t* dst = out.bytes.data() + uint64_t(y) * uint64_t(width) * 4;
        for (int64_t x = 0; x < width; ++x, src += bytes_per_pixel, dst += 4) {
            // 24-bit pixels are built from three bytes, since a four-byte read of a row's last
            // pixel could reach past the data.
            uint32_t pixel = bits == 16 ? get16(src)
                             : bits == 24
                                 ? uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16
                                 : get32(src);
            dst[0] = red.read(pixel);
            dst[1] = green.read(pixel);
            dst[2] = blue.read(pixel);
            dst[3] = masks[3] != 0 ? alpha.read(pixel) : 255;
            any_alpha = any_alpha || dst[3] != 0;
        }
    }
    // A plain 32-bit bitmap whose fourth byte is unused everywhere.
    if (!has_alpha_mask && masks[3] != 0 && !any_alpha) {
        // Only 32-bit BI_RGB input reaches this point, because only that case sets masks[3]
        // without has_alpha_mask. Every alpha then becomes 255, so the picture is not wholly
        // transparent.
        for (size_t i = 3; i < out.bytes.size(); i += 4) {
            out.bytes[i] = 255;
        }
    }
    return out;
}

}  // namespace pelorin
