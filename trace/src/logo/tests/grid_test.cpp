#include "trace/src/logo/grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "trace/src/logo/tests/logo_test_util.h"

namespace trace {
namespace {

using testing::set_pixel;

TEST(CellGrid, FactorKeepsTheLongerSideWithin1024Cells) {
    struct Case {
        uint32_t w, h, requested, factor, gw, gh;
    };
    const Case cases[] = {
        {2048, 512, 1, 2, 1024, 256}, {1024, 1024, 1, 1, 1024, 1024},
        {1025, 3, 1, 2, 513, 2},      {2050, 10, 1, 3, 684, 4},
        {5, 3, 2, 2, 3, 2},           {7, 7, 0, 1, 7, 7},
        {100, 40, 8, 8, 13, 5},
    };
    for (const Case& c : cases) {
        const CellGrid g =
            cell_grid(geom::RgbaImage::filled(c.w, c.h, 10, 20, 30, 255), c.requested);
        EXPECT_EQ(g.factor, c.factor) << c.w << "x" << c.h;
        EXPECT_EQ(g.width, c.gw) << c.w << "x" << c.h;
        EXPECT_EQ(g.height, c.gh) << c.w << "x" << c.h;
        EXPECT_EQ(g.cells.size(), size_t{c.gw} * c.gh);
    }
    EXPECT_TRUE(cell_grid(geom::RgbaImage::filled(0, 5), 1).cells.empty());
}

TEST(CellGrid, PartialLastCellsAverageOnlyTheirPixels) {
    // 5 × 3 pixels at factor 2: the last column holds one pixel column, the last row one row.
    geom::RgbaImage img = geom::RgbaImage::filled(5, 3, 0, 0, 0, 255);
    for (uint32_t y = 0; y < 3; ++y) {
        set_pixel(img, 4, y, 255, 0, 0);  // last column red
    }
    set_pixel(img, 0, 2, 0, 0, 255);  // bottom-left pixel blue, alone in its cell column
    const CellGrid g = cell_grid(img, 2);
    ASSERT_EQ(g.width, 3u);
    ASSERT_EQ(g.height, 2u);
    EXPECT_FLOAT_EQ(g.at(2, 0)[0], 1.0f);  // two red pixels, averaged over two
    EXPECT_FLOAT_EQ(g.at(2, 1)[0], 1.0f);  // one red pixel, averaged over one
    EXPECT_FLOAT_EQ(g.at(0, 1)[2], 0.5f);  // blue and black over two pixels
    EXPECT_FLOAT_EQ(g.at(0, 0)[2], 0.0f);
    for (const Cell& c : g.cells) {
        EXPECT_FLOAT_EQ(c[3], 1.0f);
    }
}

TEST(CellGrid, HalfTransparentAndEmptyCells) {
    geom::RgbaImage img = geom::RgbaImage::filled(4, 2, 0, 0, 0, 0);
    set_pixel(img, 0, 0, 255, 0, 0);
    set_pixel(img, 0, 1, 255, 0, 0);  // left column of the first cell opaque red
    const CellGrid g = cell_grid(img, 2);
    ASSERT_EQ(g.width, 2u);
    const Cell& half = g.at(0, 0);
    EXPECT_FLOAT_EQ(half[0], 0.5f);
    EXPECT_FLOAT_EQ(half[1], 0.0f);
    EXPECT_FLOAT_EQ(half[3], 0.5f);
    const Colour c = straight_colour(half);
    EXPECT_DOUBLE_EQ(c.r, 255.0);
    EXPECT_DOUBLE_EQ(c.g, 0.0);
    EXPECT_FALSE(is_solid(half));
    EXPECT_FALSE(is_nearly_solid(half));

    const Colour none = straight_colour(g.at(1, 0));
    EXPECT_EQ(none.r + none.g + none.b, 0.0);
}

TEST(CellGrid, ColourBytesRoundHalfAwayAndClamp) {
    EXPECT_EQ(colour_to_bytes(Colour{0.5, 254.5, 300.0}), (std::array<uint8_t, 3>{1, 255, 255}));
    EXPECT_EQ(colour_to_bytes(Colour{-3.0, 1.49, std::nan("")}), (std::array<uint8_t, 3>{0, 1, 0}));
}

}  // namespace
}  // namespace trace
