#include "trace/src/logo/extra.h"

#include <gtest/gtest.h>

#include "trace/src/logo/tests/logo_test_util.h"

namespace trace {
namespace {

using testing::set_cell;
using testing::uniform_grid;

const Colour RED{200, 0, 0};
const Colour NAVY{0, 0, 120};

TEST(ExtraColours, OnlyTwoCellThickLinesAreFoundWithoutAResidual) {
    for (uint32_t thickness : {1u, 2u, 3u}) {
        CellGrid grid = uniform_grid(20, 12, RED);
        for (uint32_t y = 5; y < 5 + thickness; ++y) {
            for (uint32_t x = 0; x < 20; ++x) {
                set_cell(grid, x, y, NAVY);
            }
        }
        const Plane residual(grid.size(), 0.0f);
        const std::vector<Rgb> extra = find_extra_colors(grid, residual, {{200, 0, 0}});
        if (thickness == 2) {
            EXPECT_EQ(extra, (std::vector<Rgb>{{0, 0, 120}}));
        } else {
            EXPECT_TRUE(extra.empty()) << "thickness " << thickness;
        }
    }
}

TEST(ExtraColours, VerticalLineNearAnotherReferenceCountsAsABlend) {
    // Dark pink lies closer to white (relative to red) than 1.5 times: a blend.
    CellGrid grid = uniform_grid(12, 20, RED);
    for (uint32_t y = 0; y < 20; ++y) {
        set_cell(grid, 5, y, Colour{235, 120, 120});
        set_cell(grid, 6, y, Colour{235, 120, 120});
    }
    EXPECT_TRUE(find_extra_colors(grid, Plane(grid.size(), 0.0f), {{200, 0, 0}}).empty());
    for (uint32_t y = 0; y < 20; ++y) {
        set_cell(grid, 5, y, NAVY);
        set_cell(grid, 6, y, NAVY);
    }
    EXPECT_EQ(find_extra_colors(grid, Plane(grid.size(), 0.0f), {{200, 0, 0}}).size(), 1u);
}

TEST(ExtraColours, FlatPatchesNeedAResidualAndThreeCells) {
    CellGrid grid = uniform_grid(12, 12, RED);
    const Colour green{0, 150, 0};
    const Colour teal{0, 120, 120};
    for (uint32_t y = 2; y < 7; ++y) {
        for (uint32_t x = 2; x < 7; ++x) {
            set_cell(grid, x, y, green);  // 3 × 3 flat interior cells
        }
    }
    set_cell(grid, 9, 9, teal);                   // a single cell: never 3 accepted cells
    set_cell(grid, 9, 2, Colour{250, 250, 250});  // near white: never
    Plane residual(grid.size(), 0.0f);
    EXPECT_TRUE(find_extra_colors(grid, residual, {{200, 0, 0}}).empty());
    for (float& r : residual) {
        r = 0.01f;
    }
    EXPECT_EQ(find_extra_colors(grid, residual, {{200, 0, 0}}), (std::vector<Rgb>{{0, 150, 0}}));
    // Too small a grid has no interior.
    EXPECT_TRUE(find_extra_colors(uniform_grid(2, 9, green), Plane(18, 1.0f), {}).empty());
}

// The clusters grow in scan order whatever the number of workers judging the
// rows: greens in flat patches down a tall grid, the middle one first, then
// two that each join it but would not join each other.
TEST(ExtraColours, SameOnAnyNumberOfWorkers) {
    CellGrid grid = uniform_grid(30, 400, RED);
    for (uint32_t patch = 0; patch < 40; ++patch) {
        const double g = patch < 10 ? 150.0 : patch % 2 == 0 ? 136.0 : 164.0;
        for (uint32_t y = patch * 10 + 2; y < patch * 10 + 7; ++y) {
            for (uint32_t x = 2 + patch % 20; x < 7 + patch % 20; ++x) {
                set_cell(grid, x, y, Colour{0, g, 0});
            }
        }
    }
    const Plane residual(grid.size(), 0.01f);
    const std::vector<Rgb> one = find_extra_colors(grid, residual, {{200, 0, 0}}, 1);
    ASSERT_FALSE(one.empty());
    for (size_t threads : {2, 3, 8}) {
        EXPECT_EQ(find_extra_colors(grid, residual, {{200, 0, 0}}, threads), one) << threads;
    }
}

}  // namespace
}  // namespace trace
