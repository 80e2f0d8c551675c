/*
 * Checks the clipboard's bitmap and PNG conversions. The program's own DIBs, in both header forms,
 * must read back byte for byte with straight alpha. Their header fields must match what other
 * programs look for. Bitmaps built here the way other programs write them, in several depths, row
 * orders and mask layouts, must decode to the same opaque pixels. Malformed bitmaps are refused,
 * and PNG bytes round-trip while DIB bytes are refused as PNG.
 */
#include "src/app/piattaforma/clipboard_dib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pelorin {
namespace {

// Three columns, two rows, every pixel different, alpha 0, partial and full:
// rows swapped or channels crossed show at once.
RgbaImage sample() {
    // RGBA, four bytes a pixel, twelve a row. The top row's third pixel is pure blue with alpha 0:
    // getting 255 blue back proves colour is not premultiplied, since premultiplying would zero
    // it.
    std::vector<uint8_t> px = {
        255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 0,   // top row
        10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 255  // bottom row
    };
    // Dereferenced unchecked: the 24 bytes match 3 × 2 × 4.
    return *RgbaImage::from_pixels(3, 2, std::move(px));
}

// Reads four bytes in the machine's byte order; memcpy lets the offset be unaligned.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

// A bitmap as another program may write it: 40-byte header, `bits` a pixel,
// rows padded to four bytes, bottom-up unless `top_down`, with optional
// masks after the header and an optional unused colour table.
std::vector<uint8_t> foreign_dib(uint16_t bits, bool top_down, uint32_t compression,
                                 std::vector<uint32_t> masks, uint32_t table,
                                 const std::vector<std::vector<uint32_t>>& rows) {
    const uint32_t w = static_cast<uint32_t>(rows[0].size());
    const uint32_t h = static_cast<uint32_t>(rows.size());
    // Rows round up to a multiple of four bytes. For example, 2 pixels at 24 bits is (48 + 31) /
    // 32 × 4 = 8 bytes, of which 6 are used.
    const size_t stride = (w * bits + 31) / 32 * 4;
    // Pixels start after the 40-byte header, four bytes per mask and four per colour-table entry;
    // three masks put them at 52.
    const size_t offset = 40 + masks.size() * 4 + table * 4;
    // 0xEE fills padding and the unused colour table, so a reader that takes them as pixels or
    // colours gives visibly wrong bytes.
    std::vector<uint8_t> b(offset + stride * h, 0xEE);
    std::fill(b.begin(), b.begin() + 40, 0);
    put32(b, 0, 40);
    put32(b, 4, w);
    // A negative height marks top-down rows; for h = 2 this stores 0xFFFFFFFE.
    put32(b, 8, top_down ? static_cast<uint32_t>(-static_cast<int32_t>(h)) : h);
    // Planes is 1 at offset 12, bits per pixel at 14, compression at 16 and colours used at 32.
    b[12] = 1;
    b[14] = static_cast<uint8_t>(bits);
    put32(b, 16, compression);
    put32(b, 32, table);
    for (size_t i = 0; i < masks.size(); ++i) {
        put32(b, 40 + 4 * i, masks[i]);
    }
    for (uint32_t y = 0; y < h; ++y) {
        // Bottom-up files store picture row y at h − 1 − y.
        size_t row = top_down ? y : h - 1 - y;
        uint8_t* p = b.data() + offset + row * stride;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t v = rows[y][x];
            // Each value is written least significant byte first, so 0xFF0000 becomes 00 00 FF:
            // blue, green, red in memory. With 32 bits the fourth byte is 0.
            for (unsigned k = 0; k < bits / 8u; ++k) {
                p[x * (bits / 8) + k] = static_cast<uint8_t>(v >> (8 * k));
            }
        }
    }
    return b;
}

TEST(ClipboardDib, OurBitmapsReadBackExactlyWithStraightAlpha) {
    RgbaImage image = sample();
    // Both the 124-byte and the 40-byte header forms must give the sample back unchanged.
    for (const auto& dib : {image_to_dibv5(image), image_to_dib(image)}) {
        std::optional<ClipboardImage> back = image_from_dib(dib.data(), dib.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, 3u);
        EXPECT_EQ(back->height, 2u);
        EXPECT_EQ(back->bytes, image.pixels);
    }
}

TEST(ClipboardDib, HeadersSayWhatOtherProgramsExpect) {
    RgbaImage image = sample();
    std::vector<uint8_t> v5 = image_to_dibv5(image);
    // 124-byte header plus 24 pixel bytes: 32-bit rows never need padding.
    ASSERT_EQ(v5.size(), 124u + 3 * 2 * 4);
    EXPECT_EQ(u32(v5, 0), 124u);
    EXPECT_EQ(u32(v5, 8), 2u);   // positive height: bottom-up
    EXPECT_EQ(u32(v5, 16), 3u);  // colour masks
    // Masks: red at 40, then green and blue, alpha at 52, colour space at 56.
    EXPECT_EQ(u32(v5, 40), 0x00FF0000u);
    EXPECT_EQ(u32(v5, 52), 0xFF000000u);
    EXPECT_EQ(u32(v5, 56), 0x73524742u);  // sRGB
    // The first row stored is the picture's bottom row, blue first.
    const uint8_t first[4] = {30, 20, 10, 40};
    // The bottom row's first pixel (10, 20, 30, 40) is stored BGRA.
    EXPECT_EQ(std::memcmp(v5.data() + 124, first, 4), 0);

    std::vector<uint8_t> dib = image_to_dib(image);
    ASSERT_EQ(dib.size(), 40u + 3 * 2 * 4);
    EXPECT_EQ(u32(dib, 0), 40u);
    // Compression 0 in the short header; the first test still reads its alpha back.
    EXPECT_EQ(u32(dib, 16), 0u);
    EXPECT_EQ(std::memcmp(dib.data() + 40, first, 4), 0);
}

TEST(ClipboardDib, ReadsOtherProgramsBitmapsInTheirRowOrder) {
    // Two rows of two pixels: top red and green, bottom blue and white.
    const std::vector<std::vector<uint32_t>> rows24 = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    // None of these sources carries alpha, so every pixel must come out with alpha 255. In the
    // 32-bit case that includes the zero fourth byte.
    const std::vector<uint8_t> opaque = {255, 0, 0,   255, 0,   255, 0,   255,
                                         0,   0, 255, 255, 255, 255, 255, 255};
    struct Case {
        const char* what;
        std::vector<uint8_t> dib;
    };
    // 5-5-5: each full five-bit channel (31) must scale to 255; 0x7FFF is white.
    const std::vector<std::vector<uint32_t>> rows16 = {{0x7C00, 0x03E0}, {0x001F, 0x7FFF}};
    // 5-6-5: green has six bits, 0x07E0.
    const std::vector<std::vector<uint32_t>> rows565 = {{0xF800, 0x07E0}, {0x001F, 0xFFFF}};
    const Case cases[] = {
        {"24 bits, bottom-up", foreign_dib(24, false, 0, {}, 0, rows24)},
        {"24 bits, top-down", foreign_dib(24, true, 0, {}, 0, rows24)},
        {"24 bits after an unused colour table", foreign_dib(24, false, 0, {}, 2, rows24)},
        {"32 bits, fourth byte unused", foreign_dib(32, false, 0, {}, 0, rows24)},
        {"32 bits, masks after the header",
         foreign_dib(32, true, 3, {0xFF0000, 0xFF00, 0xFF}, 0, rows24)},
        {"16 bits, 5-5-5", foreign_dib(16, false, 0, {}, 0, rows16)},
        {"16 bits, 5-6-5 masks", foreign_dib(16, true, 3, {0xF800, 0x07E0, 0x001F}, 0, rows565)},
    };
    for (const Case& c : cases) {
        std::optional<ClipboardImage> img = image_from_dib(c.dib.data(), c.dib.size());
        ASSERT_TRUE(img) << c.what;
        EXPECT_EQ(img->width, 2u) << c.what;
        EXPECT_EQ(img->height, 2u) << c.what;
        EXPECT_EQ(img->bytes, opaque) << c.what;
    }
}

TEST(ClipboardDib, RefusesWhatItCannotReadWhole) {
    std::vector<uint8_t> good = image_to_dibv5(sample());
    // One byte short of the last row.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    std::vector<uint8_t> compressed = good;
    put32(compressed, 16, 1);  // run-length coded
    std::vector<uint8_t> huge = good;
    // A width whose pixel size cannot fit the buffer.
    put32(huge, 4, 0x7FFFFFFF);
    std::vector<uint8_t> zero = good;
    put32(zero, 8, 0);
    std::vector<uint8_t> header_beyond = good;
    // A header size that runs past the end of the data.
    put32(header_beyond, 0, static_cast<uint32_t>(good.size() + 1));
    for (const auto& bad : {cut, compressed, huge, zero, header_beyond}) {
        EXPECT_FALSE(image_from_dib(bad.data(), bad.size()));
    }
    // Fewer bytes than the smallest, 40-byte header.
    EXPECT_FALSE(image_from_dib(good.data(), 39));
}

TEST(ClipboardPng, RoundTripKeepsStraightAlphaAndRefusesOtherBytes) {
    RgbaImage image = sample();
    std::optional<std::vector<uint8_t>> png = image_to_clipboard_png(image);
    ASSERT_TRUE(png);
    std::optional<ClipboardImage> back = image_from_clipboard_png(png->data(), png->size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3u);
    EXPECT_EQ(back->height, 2u);
    EXPECT_EQ(back->bytes, image.pixels);

    std::vector<uint8_t> dib = image_to_dib(image);
    // DIB bytes carry no PNG signature and must be refused.
    EXPECT_FALSE(image_from_clipboard_png(dib.data(), dib.size()));
}

}  // namespace
}  // namespace pelorin
