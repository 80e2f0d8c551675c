/*
 * Tests find_rare_colors, which is expected to add colours that cover little area yet form real
 * features such as thin lines. Each test draws such features beside a palette of the picture's
 * white and red. The helper find marks every pixel in both flag vectors and passes the picture's
 * color_range. Cases cover a single line, rejected specks and blends, a cap of six added colours,
 * and malformed inputs. The last test runs the whole quantize_colors with palette_kind 2 and
 * checks that the rare outline colour reaches the palette and its pixels' labels.
 */
#include "trace/src/quantize/rare.h"

#include <gtest/gtest.h>

#include "trace/src/quantize/quantize.h"

namespace trace {
namespace {

using Px = std::array<uint8_t, 4>;

void put(RgbaImage& img, uint32_t x, uint32_t y, Px c) {
    for (int k = 0; k < 4; ++k) {
        img.at(x, y)[k] = c[k];
    }
}

// White picture with a red block; features are drawn on the white part.
RgbaImage base_picture() {
    // 60 × 60 white with a 30 × 30 red block at the top left; rows from 30 down are all white, so
    // lines drawn there touch only white.
    RgbaImage img = RgbaImage::filled(60, 60, 255, 255, 255, 255);
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 0; x < 30; ++x) {
            put(img, x, y, {230, 20, 20, 255});
        }
    }
    return img;
}

RareColors find(const RgbaImage& img) {
    // Both flag vectors are all ones, one byte per pixel, and the palette holds the base picture's
    // two colours.
    std::vector<uint8_t> all(img.pixel_count(), 1);
    std::vector<RgbF> palette{{255, 255, 255}, {230, 20, 20}};
    return find_rare_colors(img, all, all, color_range(img), palette);
}

// Draws a horizontal run of len pixels starting at x0 on row y.
void line(RgbaImage& img, uint32_t y, uint32_t x0, uint32_t len, Px c) {
    for (uint32_t x = x0; x < x0 + len; ++x) {
        put(img, x, y, c);
    }
}

TEST(FindRareColors, ThinLineIsAdded) {
    RgbaImage img = base_picture();
    // A 20-pixel dark blue line, far from both white and red, becomes the one added colour, with
    // no blend reported.
    line(img, 40, 5, 20, {20, 20, 120, 255});
    RareColors r = find(img);
    ASSERT_EQ(r.added.size(), 1u);
    EXPECT_EQ(r.added[0], (RgbF{20, 20, 120}));
    EXPECT_TRUE(r.blends.empty());
}

TEST(FindRareColors, RejectedFeatures) {
    struct Case {
        const char* what;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> lines;  // y, x0, length
        Px colour;
    };
    const Case cases[] = {
        {"two specks of 7 pixels", {{40, 5, 7}, {50, 5, 7}}, {20, 20, 120, 255}},
        {"a mixture of white and red without interior", {{40, 5, 20}}, {242, 137, 137, 255}},
    };
    for (const Case& c : cases) {
        RgbaImage img = base_picture();
        for (auto [y, x0, len] : c.lines) {
            line(img, y, x0, len, c.colour);
        }
        EXPECT_TRUE(find(img).added.empty()) << c.what;
    }
    // three separate spots of 4 pixels do count
    RgbaImage spots = base_picture();
    // Three 4-pixel spots (12 pixels) are accepted where two 7-pixel specks (14 pixels) were not,
    // so the number of separate spots matters, not the total.
    for (uint32_t y : {36u, 42u, 48u}) {
        line(spots, y, 40, 4, {20, 20, 120, 255});
    }
    EXPECT_EQ(find(spots).added.size(), 1u);
}

TEST(FindRareColors, AtMostSixAndWellFormedInputs) {
    RgbaImage img = base_picture();
    const Px colours[] = {{20, 20, 120, 255}, {0, 140, 0, 255},    {120, 0, 160, 255},
                          {0, 0, 0, 255},     {200, 160, 0, 255},  {0, 160, 160, 255},
                          {120, 60, 0, 255},  {255, 120, 200, 255}};
    // Eight 20-pixel lines of distinct colours, three rows apart from row 32 to row 53; only six
    // may be added.
    uint32_t y = 32;
    for (const Px& c : colours) {
        line(img, y, 5, 20, c);
        y += 3;
    }
    EXPECT_EQ(find(img).added.size(), 6u);

    // A 10-byte flag vector against 3600 pixels, and likewise an empty palette, must give no added
    // colours.
    std::vector<uint8_t> short_flags(10, 1);
    std::vector<uint8_t> all(img.pixel_count(), 1);
    EXPECT_TRUE(
        find_rare_colors(img, short_flags, all, color_range(img), {{255, 255, 255}}).added.empty());
    EXPECT_TRUE(find_rare_colors(img, all, all, color_range(img), {}).added.empty());
}

TEST(QuantizeColour, AutomaticPaletteKeepsRareOutline) {
    RgbaImage img = base_picture();
    line(img, 40, 5, 20, {20, 20, 120, 255});
    TraceParams p;
    p.mode = 2;
    p.palette_kind = 2;
    // The result must hold white, red and the rare blue, and the line pixel at (10, 40) must map
    // to the blue entry.
    p.quant_level = 85;
    QuantizeResult q = quantize_colors(img, p);
    ASSERT_EQ(q.rare_colors.size(), 1u);
    EXPECT_EQ(q.rare_colors[0], (Rgb{20, 20, 120}));
    EXPECT_EQ(q.palette[q.labels[40 * 60 + 10]], (Rgb{20, 20, 120}));
    EXPECT_EQ(q.palette.size(), 3u);
}

}  // namespace
}  // namespace trace
