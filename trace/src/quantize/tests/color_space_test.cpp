/*
 * Checks the colour-space helpers: Oklab conversion against reference values and its clamping of
 * bad input, the per-channel minimum and shift taken from opaque pixels, the grid cell index built
 * from them, and how a grid averages the samples added to each cell.
 */
#include "trace/src/quantize/color_space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trace {
namespace {

TEST(Oklab, KnownColours) {
    struct Case {
        double r, g, b;
        double l, a, bb;
    };
    // Reference values of the published transform, scaled by 100.
    const Case cases[] = {
        {255, 255, 255, 100.0, 0.0, 0.0},
        {0, 0, 0, 0.0, 0.0, 0.0},
        {255, 0, 0, 62.7955, 22.4863, 12.5846},
        {0, 0, 255, 45.2014, -3.2457, -31.1528},
    };
    for (const Case& c : cases) {
        Lab lab = oklab(c.r, c.g, c.b);
        EXPECT_NEAR(lab[0], c.l, 1e-3) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(lab[1], c.a, 1e-3) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(lab[2], c.bb, 1e-3) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(Oklab, OutOfRangeAndNaNAreClamped) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN and negative channels behave like 0, and anything above 255 like 255, so the results
    // must match exactly.
    EXPECT_EQ(oklab(nan, -5.0, 0.0), oklab(0.0, 0.0, 0.0));
    EXPECT_EQ(oklab(300.0, 1e300, 255.0), oklab(255.0, 255.0, 255.0));
}

// Builds a one-pixel-high image and copies each given RGBA quadruple into it in order.
RgbaImage image_of(std::initializer_list<std::array<uint8_t, 4>> px) {
    RgbaImage img = RgbaImage::filled(uint32_t(px.size()), 1);
    size_t i = 0;
    for (const auto& p : px) {
        for (int c = 0; c < 4; ++c) {
            img.pixels[i * 4 + c] = p[c];
        }
        ++i;
    }
    return img;
}

TEST(ColorRange, ShiftFollowsSpreadOfOpaquePixels) {
    // Red spans 10..40 (shift 0), green 0..255 (shift 3), blue 100..163 (shift 1);
    // the transparent pixel is ignored.
    RgbaImage img = image_of({{10, 0, 100, 255}, {40, 255, 163, 128}, {0, 0, 0, 127}});
    ColorRange r = color_range(img);
    EXPECT_EQ(r.min, (std::array<uint8_t, 3>{10, 0, 100}));
    EXPECT_EQ(r.shift, (std::array<uint8_t, 3>{0, 3, 1}));

    // With no opaque pixel, or no pixels at all, minimum and shift both come out zero.
    ColorRange none = color_range(image_of({{200, 100, 50, 0}}));
    EXPECT_EQ(none.min, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(none.shift, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(color_range(RgbaImage{}).shift, none.shift);
}

TEST(GridCell, Formula) {
    ColorRange range;
    range.min = {10, 0, 100};
    range.shift = {0, 3, 1};
    struct Case {
        uint8_t r, g, b;
        uint32_t cell;
    };
    // Each channel's step is (value - min) >> shift, clamped to 0..31, and the cell is red × 1024
    // + green × 32 + blue. For example, (20,255,120) gives 10, 31 and 10.
    const Case cases[] = {
        {10, 0, 100, 0},
        {41, 7, 101, 31 * 1024 + 0 * 32 + 0},       // 10 + 31 is the last own step
        {255, 248, 163, 31 * 1024 + 31 * 32 + 31},  // clamped at 31
        {5, 8, 99, 0 * 1024 + 1 * 32 + 0},          // below min counts as min
        {20, 255, 120, 10 * 1024 + 31 * 32 + 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid_cell(range, c.r, c.g, c.b), c.cell) << int(c.r) << "," << int(c.g);
    }
}

TEST(ColorGrid, ListsNonEmptyCellsInOrderWithMeans) {
    ColorGrid grid;
    // Cell 7 gets two samples: mean red (10+20)/2 = 15, mean blue 30.5, weight 2. The list is
    // ordered by cell index.
    grid.add(7, 10, 20, 30);
    grid.add(7, 20, 20, 31);
    grid.add(2, 1, 2, 3);
    auto list = grid.cell_list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].cell, 2u);
    EXPECT_EQ(list[1].cell, 7u);
    EXPECT_EQ(list[1].r, 15.0);
    EXPECT_EQ(list[1].b, 30.5);
    EXPECT_EQ(list[1].weight, 2.0);
    EXPECT_EQ(total_weight(list), 3.0);
}

}  // namespace
}  // namespace trace
