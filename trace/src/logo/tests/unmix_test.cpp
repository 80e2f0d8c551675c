#include "trace/src/logo/unmix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "trace/src/logo/tests/logo_test_util.h"

namespace trace {
namespace {

using testing::set_cell;
using testing::uniform_grid;

TEST(Unmix, CellsSplitIntoTheirBlends) {
    // Palette red: planes red 0, white 1, transparent 2.
    const std::vector<Quad> quads = palette_quads({{255, 0, 0}});
    ASSERT_EQ(quads.size(), 3u);
    struct Case {
        Cell cell;
        std::array<float, 3> coverage;
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, {1, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 1}},
        {{1, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0}},
        {{0.5f, 0, 0, 0.5f}, {0.5f, 0, 0.5f}},
        {{1, 0.75f, 0.75f, 1}, {0.25f, 0.75f, 0}},
    };
    CellGrid grid;
    grid.width = std::size(cases);
    grid.height = 1;
    for (const Case& c : cases) {
        grid.cells.push_back(c.cell);
    }
    const Coverage cov = unmix_coverage(grid, quads);
    ASSERT_EQ(cov.planes.size(), 3u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (size_t p = 0; p < 3; ++p) {
            EXPECT_NEAR(cov.planes[p][i], cases[i].coverage[p], 1e-6)
                << "cell " << i << " plane " << p;
        }
        EXPECT_NEAR(cov.residual[i], 0.0f, 1e-9) << "cell " << i;
    }
}

TEST(Unmix, UnexplainedColourLeavesAResidualAndEqualCellsShareOneAnswer) {
    const std::vector<Quad> quads = palette_quads({{255, 0, 0}});
    CellGrid grid = uniform_grid(3, 1, {0, 255, 0});  // green: no blend of red, white, clear
    const Coverage cov = unmix_coverage(grid, quads);
    EXPECT_GT(cov.residual[0], 0.1f);
    for (size_t i = 0; i < 3; ++i) {
        float sum = 0.0f;
        for (const Plane& p : cov.planes) {
            sum += p[i];
            EXPECT_EQ(p[i], p[0]);
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6);
    }
}

TEST(DominantPlane, HigherIndexWinsTies) {
    std::vector<Plane> planes = {{0.5f, 0.0f, 0.2f}, {0.5f, -0.0f, 0.7f}, {0.1f, 0.0f, 0.1f}};
    EXPECT_EQ(dominant_plane(planes, 0), 1);
    EXPECT_EQ(dominant_plane(planes, 1), 2);  // +0 is above −0
    EXPECT_EQ(dominant_plane(planes, 2), 1);
}

// Pure coverage planes (palette of one colour) from a mask: 1 colour, 0 white, 2 clear.
std::vector<Plane> pure_planes(const std::vector<int>& mask) {
    std::vector<Plane> planes(3, Plane(mask.size(), 0.0f));
    for (size_t i = 0; i < mask.size(); ++i) {
        const int m = mask[i];
        planes[m == 1 ? 0 : m == 0 ? 1 : 2][i] = 1.0f;
    }
    return planes;
}

TEST(ConditionPlanes, AliasedEdgesAreBlurredSoftOnesAreNot) {
    std::vector<int> mask(10 * 10, 0);
    for (size_t y = 3; y < 7; ++y) {
        for (size_t x = 3; x < 7; ++x) {
            mask[y * 10 + x] = 1;
        }
    }
    std::vector<Plane> hard = pure_planes(mask);
    EXPECT_TRUE(condition_planes(hard, 10, 10, 1));
    EXPECT_GT(hard[0][3 * 10 + 2], 0.05f);  // colour bled into the white cell beside it
    EXPECT_LT(hard[0][3 * 10 + 3], 0.9f);
    float sum = 0.0f;
    for (const Plane& p : hard) {
        sum += p[55];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5);

    // The same square with a ring of half-covered cells around it: already soft.
    std::vector<Plane> soft = pure_planes(mask);
    for (size_t y = 2; y < 8; ++y) {
        for (size_t x = 2; x < 8; ++x) {
            if (mask[y * 10 + x] == 0) {
                soft[0][y * 10 + x] = 0.5f;
                soft[1][y * 10 + x] = 0.5f;
            }
        }
    }
    const std::vector<Plane> before = soft;
    EXPECT_FALSE(condition_planes(soft, 10, 10, 1));
    EXPECT_EQ(soft, before);
}

TEST(ConditionPlanes, EnclosedTransparencyBecomesWhite) {
    // A colour ring (1) on a transparent (2) background, with a transparent
    // hole; the hole of the second ring leaks to the edge 4-connected, that of
    // the third only diagonally.
    const char* rows[] = {
        "2222222222222222", "2111112111112111", "2122212122212121",
        "2122212122222121", "2111112111112211", "2222222222222222",
    };
    std::vector<int> mask;
    for (const char* r : rows) {
        for (const char* c = r; *c; ++c) {
            mask.push_back(*c - '0');
        }
    }
    // Every cell slightly mixed with white, so the edges count as soft.
    std::vector<Plane> planes = pure_planes(mask);
    for (size_t i = 0; i < mask.size(); ++i) {
        planes[mask[i] == 1 ? 0 : 2][i] = 0.85f;
        planes[1][i] = 0.15f;
    }
    EXPECT_FALSE(condition_planes(planes, 16, 6, 1));
    auto clear_at = [&](size_t x, size_t y) { return planes[2][y * 16 + x]; };
    auto white_at = [&](size_t x, size_t y) { return planes[1][y * 16 + x]; };
    EXPECT_EQ(clear_at(3, 2), 0.0f);  // enclosed: now white
    EXPECT_FLOAT_EQ(white_at(3, 2), 1.0f);
    EXPECT_GT(clear_at(9, 3), 0.2f);   // open through (11, 3) to the top row
    EXPECT_EQ(clear_at(14, 2), 0.0f);  // only a diagonal gap at (13, 4)/(14, 3): enclosed
    EXPECT_GT(clear_at(0, 0), 0.2f);   // the outside stays transparent
}

TEST(Unmix, EdgeBetweenTwoColoursKeepsNoWhite) {
    // Palette red, cyan, black: a grey edge cell between red and cyan matches
    // black and white as well as the two colours; drawn side by side, the two
    // shapes also left some paper white in their edge cells.
    const std::vector<Quad> quads = palette_quads({{255, 0, 0}, {0, 255, 255}, {0, 0, 0}});
    const size_t white = 3;
    struct Case {
        const char* name;
        Colour edge;       // the middle cell of a row red, red, edge, cyan, cyan
        bool white_above;  // a solid white cell two rows above
        float red;         // red coverage wanted at the edge; < 0: left as unmixed
    };
    const Case cases[] = {
        {"grey", {128, 128, 128}, false, 0.5f},
        {"paper between", {179, 102, 102}, false, 0.667f},  // 0.6 red, 0.3 cyan, 0.1 white
        {"white nearby", {128, 128, 128}, true, -1.0f},
        {"white line", {230, 217, 217}, false, -1.0f},  // half white: a line of its own
    };
    for (const Case& c : cases) {
        CellGrid grid = uniform_grid(5, 3, {255, 0, 0});
        for (uint32_t y = 0; y < 3; ++y) {
            set_cell(grid, 3, y, {0, 255, 255});
            set_cell(grid, 4, y, {0, 255, 255});
            set_cell(grid, 2, y, c.edge);
        }
        if (c.white_above) {
            set_cell(grid, 2, 0, {255, 255, 255});
        }
        Coverage cov = unmix_coverage(grid, quads);
        const size_t edge = 2 * 5 + 2;
        ASSERT_GT(cov.planes[white][edge], 0.0f) << c.name;
        const std::vector<Plane> before = cov.planes;
        assign_edge_blends(cov, grid, quads);
        if (c.red < 0.0f) {
            EXPECT_EQ(cov.planes, before) << c.name;
            continue;
        }
        EXPECT_NEAR(cov.planes[0][edge], c.red, 0.02) << c.name;
        EXPECT_NEAR(cov.planes[0][edge] + cov.planes[1][edge], 1.0f, 1e-6) << c.name;
        EXPECT_EQ(cov.planes[2][edge], 0.0f) << c.name;
        EXPECT_EQ(cov.planes[white][edge], 0.0f) << c.name;
        for (size_t i = 0; i < grid.size(); ++i) {
            if (i % 5 != 2) {
                for (size_t p = 0; p < quads.size(); ++p) {
                    EXPECT_EQ(cov.planes[p][i], before[p][i]) << c.name << " cell " << i;
                }
            }
        }
    }
}

TEST(Unmix, BlendOfTwoNeighboursNearAThirdColourGoesToTheTwo) {
    // Palette red, blue and a third colour that is a blend of the two: purple
    // half and half, indigo a quarter red and three quarters blue.
    const Colour red{200, 20, 30}, blue{20, 30, 190}, purple{110, 25, 110}, indigo{65, 28, 150};
    struct Case {
        const char* name;
        Colour third;
        uint32_t from, to;  // rows of column 2 in the third colour, in rows red, red, ?, blue, blue
        bool kept;
        float red;  // red coverage wanted at the edge; blue gets the rest
    };
    const Case cases[] = {
        {"one edge cell", purple, 2, 3, false, 0.5f},
        {"a whole edge column", purple, 0, 5, false, 0.5f},
        {"a quarter red", indigo, 2, 3, false, 0.25f},
        {"a whole quarter red column", indigo, 0, 5, false, 0.25f},
        {"the tip of a purple bar", purple, 2, 3, true, 0.0f},
    };
    for (const Case& c : cases) {
        const std::vector<Quad> quads =
            palette_quads({{200, 20, 30}, {20, 30, 190}, colour_to_bytes(c.third)});
        CellGrid grid = uniform_grid(5, 5, red);
        for (uint32_t y = 0; y < 5; ++y) {
            set_cell(grid, 3, y, blue);
            set_cell(grid, 4, y, blue);
            if (y >= c.from && y < c.to) {
                set_cell(grid, 2, y, c.third);
            }
        }
        if (c.kept) {
            // A bar of the third colour from the top ends in the middle cell:
            // its cells above have that colour on both sides, so they are no edge.
            for (uint32_t y = 0; y < 3; ++y) {
                for (uint32_t x = 1; x < 4; ++x) {
                    set_cell(grid, x, y, c.third);
                }
            }
            set_cell(grid, 1, 2, red);
            set_cell(grid, 3, 2, blue);
        }
        Coverage cov = unmix_coverage(grid, quads);
        const size_t middle = 2 * 5 + 2;
        ASSERT_FLOAT_EQ(cov.planes[2][middle], 1.0f) << c.name;
        const std::vector<Plane> before = cov.planes;
        assign_between_blends(cov, grid, quads);
        if (c.kept) {
            EXPECT_EQ(cov.planes, before) << c.name;
            continue;
        }
        for (uint32_t y = c.from; y < c.to; ++y) {
            const size_t i = size_t{y} * 5 + 2;
            EXPECT_NEAR(cov.planes[0][i], c.red, 0.02) << c.name << " row " << y;
            EXPECT_NEAR(cov.planes[1][i], 1.0f - c.red, 0.02) << c.name << " row " << y;
            EXPECT_NEAR(cov.planes[0][i] + cov.planes[1][i], 1.0f, 1e-6) << c.name;
            EXPECT_EQ(cov.planes[2][i], 0.0f) << c.name;
        }
    }
}

TEST(Unmix, ThirdColourOfAnEdgeCellSpreadsToNoNeighbour) {
    // Blue all round; P, a purple cell between red above and blue below, is
    // an edge; X, 0.6 blue and 0.4 red, lies between blue and P, and is also
    // 0.2 blue and 0.8 purple: P is no end it may be given to.
    const Colour red{200, 20, 30}, blue{20, 30, 190}, purple{110, 25, 110}, x{92, 26, 126};
    const std::vector<Quad> quads = palette_quads({{20, 30, 190}, {200, 20, 30}, {110, 25, 110}});
    CellGrid grid = uniform_grid(5, 5, blue);
    set_cell(grid, 3, 1, red);
    set_cell(grid, 1, 3, red);
    set_cell(grid, 3, 2, purple);
    set_cell(grid, 2, 2, x);
    Coverage cov = unmix_coverage(grid, quads);
    const size_t p = 2 * 5 + 3, at_x = 2 * 5 + 2;
    ASSERT_FLOAT_EQ(cov.planes[2][p], 1.0f);
    ASSERT_EQ(cov.planes[2][at_x], 0.0f);
    assign_between_blends(cov, grid, quads);
    EXPECT_NEAR(cov.planes[1][p], 0.5f, 0.02);
    EXPECT_EQ(cov.planes[2][p], 0.0f);
    EXPECT_EQ(cov.planes[2][at_x], 0.0f);
    EXPECT_NEAR(cov.planes[0][at_x], 0.6f, 0.02);
}

// Rings of red on blue whose anti-aliased edges hold their half-and-half
// blend (near the purple of the palette) and, on the left half, some white.
CellGrid ringed_grid(uint32_t w, uint32_t h) {
    const Colour red{200, 20, 30}, blue{20, 30, 190};
    std::vector<Colour> colours;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
            const double t = std::clamp(std::abs(std::fmod(d, 9.0) - 4.5) - 2.0, 0.0, 1.0);
            const double paper = x < w / 2 ? 0.8 * t * (1.0 - t) : 0.0;
            auto mix = [&](double a, double b) {
                return (1.0 - paper) * (a + t * (b - a)) + paper * 255.0;
            };
            colours.push_back({mix(red.r, blue.r), mix(red.g, blue.g), mix(red.b, blue.b)});
        }
    }
    return testing::opaque_grid(w, h, colours);
}

// Both steps read only what stood before they began, so cutting the rows
// among workers changes nothing.
TEST(Unmix, BlendStepsGiveTheSameOnAnyNumberOfWorkers) {
    const CellGrid grid = ringed_grid(90, 150);
    const std::vector<Quad> quads = palette_quads({{200, 20, 30}, {20, 30, 190}, {110, 25, 110}});
    const Coverage unmixed = unmix_coverage(grid, quads);
    using Step = void (*)(Coverage&, const CellGrid&, const std::vector<Quad>&, size_t);
    const std::pair<const char*, Step> steps[] = {{"edge", assign_edge_blends},
                                                  {"between", assign_between_blends}};
    for (const auto& [name, step] : steps) {
        Coverage one = unmixed;
        step(one, grid, quads, 1);
        ASSERT_NE(one.planes, unmixed.planes) << name << ": the fixture holds no such cells";
        for (size_t threads : {2, 3, 8}) {
            Coverage many = unmixed;
            step(many, grid, quads, threads);
            EXPECT_EQ(many.planes, one.planes) << name << " on " << threads;
            EXPECT_EQ(many.residual, one.residual) << name << " on " << threads;
        }
    }
}

// Labels, tallies and blurs cut among workers change nothing, on soft edges
// and on aliased ones that get blurred.
TEST(ConditionPlanes, SameOnAnyNumberOfWorkers) {
    const CellGrid grid = ringed_grid(90, 150);
    const std::vector<Quad> quads = palette_quads({{200, 20, 30}, {20, 30, 190}, {110, 25, 110}});
    std::vector<int> mask(90 * 150, 0);
    for (size_t i = 0; i < mask.size(); ++i) {
        const size_t x = i % 90, y = i / 90;
        mask[i] = (x / 7 + y / 5) % 3 == 0 ? 1 : (x > 80 && y % 40 < 30) ? 2 : 0;
    }
    struct Case {
        const char* name;
        std::vector<Plane> planes;
        size_t n;
        bool hard;
    };
    const Case cases[] = {{"soft", unmix_coverage(grid, quads).planes, 3, false},
                          {"aliased", pure_planes(mask), 1, true}};
    for (const Case& c : cases) {
        std::vector<Plane> one = c.planes;
        EXPECT_EQ(condition_planes(one, 90, 150, c.n, 1), c.hard) << c.name;
        for (size_t threads : {2, 3, 8}) {
            std::vector<Plane> many = c.planes;
            EXPECT_EQ(condition_planes(many, 90, 150, c.n, threads), c.hard) << c.name;
            EXPECT_EQ(many, one) << c.name << " on " << threads;
        }
    }
}

}  // namespace
}  // namespace trace
