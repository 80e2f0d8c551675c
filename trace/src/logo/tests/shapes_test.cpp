/*
 * Checks the logo shape helpers against fixed inputs and their expected outputs. It covers minimum
 * areas and curve-fit settings, and the mapping of fitted cell coordinates back to pixels by
 * assemble_subpath. It also covers smooth-anchor detection, which outer outline owns each hole,
 * and the paint order and colours that flat_logo_result produces.
 */
#include "trace/src/logo/shapes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trace {
namespace {

TEST(LogoShapes, MinimumAreaAndFitSettings) {
    EXPECT_DOUBLE_EQ(minimum_area(6, 1), 0.6);
    // A zero first argument still gives 0.3, so the expected value acts as a floor.
    EXPECT_DOUBLE_EQ(minimum_area(0, 1), 0.3);
    EXPECT_DOUBLE_EQ(minimum_area(80, 2), 2.0);

    TraceParams params;
    params.paths = 50;
    params.corners = 100;
    const FitSettings soft = logo_fit_settings(params, false);
    EXPECT_DOUBLE_EQ(soft.fit_tolerance, 0.14);
    EXPECT_DOUBLE_EQ(soft.soft_corner_angle, 35.0);
    EXPECT_DOUBLE_EQ(soft.resample_step, 0.12);
    EXPECT_FALSE(soft.snap_lines);
    EXPECT_TRUE(soft.snap_arcs);
    const FitSettings hard = logo_fit_settings(params, true);
    EXPECT_DOUBLE_EQ(hard.fit_tolerance, 2.5 * 0.14);
    EXPECT_DOUBLE_EQ(hard.smoothing, 0.9);
    EXPECT_DOUBLE_EQ(hard.line_tolerance, 0.396);
    // Non-finite inputs must still give the finite values checked below, not NaN settings.
    params.paths = NAN;
    params.corners = INFINITY;
    const FitSettings odd = logo_fit_settings(params, false);
    EXPECT_DOUBLE_EQ(odd.fit_tolerance, 0.4 * 0.2 + 0.04);
    EXPECT_DOUBLE_EQ(odd.soft_corner_angle, 62.5);
}

TEST(LogoShapes, CellsMapToPixelsWithAPartialLastCell) {
    // 2050 pixels at factor 3: 684 cells, the last one pixel wide.
    const std::vector<CubicSegment> chain = {
        {{683, 0}, {683.5, 0}, {684, 0.5}, {684, 1}},
        {{684, 1}, {684, 1}, {0, 1}, {0, 1}},
        {{0, 1}, {0, 1}, {683, 0}, {683, 0}},
    };
    // The grid is 684×1 cells at factor 3 over a 2050×3 image. Cell 683 starts at pixel 683·3 =
    // 2049, and only one pixel remains, so 683.5 maps to 2049.5 and 684 to 2050. In y, 0.5 of the
    // single row maps to 1.5.
    const auto sub = assemble_subpath(chain, 684, 1, 3, 2050, 3);
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->anchors.size(), 3u);
    // The chain ends at its own start (683, 0), so three segments give three anchors and a closed
    // subpath.
    EXPECT_TRUE(sub->closed);
    EXPECT_DOUBLE_EQ(sub->anchors[0].point.x, 2049.0);
    EXPECT_DOUBLE_EQ(sub->anchors[0].out_handle.x, 2049.5);
    EXPECT_DOUBLE_EQ(sub->anchors[1].point.x, 2050.0);
    EXPECT_DOUBLE_EQ(sub->anchors[1].point.y, 3.0);  // one row of cells: 1 maps to the height
    EXPECT_DOUBLE_EQ(sub->anchors[1].in_handle.y, 1.5);
    // Anchor 0's in-handle comes from the closing segment's second control (683, 0), which scales
    // to 2049.
    EXPECT_DOUBLE_EQ(sub->anchors[0].in_handle.x, 2049.0);  // control 2 of the last segment

    const std::vector<CubicSegment> bad = {{{0, 0}, {NAN, 0}, {1, 1}, {1, 1}}};
    // A NaN control point makes assemble_subpath return nothing.
    EXPECT_FALSE(assemble_subpath(bad, 10, 10, 1, 10, 10));
}

TEST(LogoShapes, SmoothAnchorsContinueTheirDirection) {
    struct Case {
        Point in, out;
        bool smooth;
    };
    // Expected: the smooth limit lies between sines 0.05 and 0.08 of the turn between the reversed
    // in-handle and the out-handle. A reversal is not smooth, and neither is a zero-length
    // in-handle.
    const Case cases[] = {
        {{-1, 0}, {1, 0}, true},      // straight through
        {{-1, 0}, {1, 0.05}, true},   // sine 0.05
        {{-1, 0}, {1, 0.08}, false},  // sine 0.08
        {{-1, 0}, {-1, 0}, false},    // turns back
        {{0, 0}, {1, 0}, false},      // no in-handle
    };
    for (const Case& c : cases) {
        // Anchor 0 at (5, 5) with its in-handle from the second segment's control 2.
        const std::vector<CubicSegment> chain = {
            {{5, 5}, {5 + c.out.x, 5 + c.out.y}, {8, 8}, {9, 9}},
            {{9, 9}, {9, 9}, {5 + c.in.x, 5 + c.in.y}, {5, 5}},
        };
        const auto sub = assemble_subpath(chain, 100, 100, 1, 100, 100);
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->anchors[0].smooth, c.smooth) << c.out.y;
    }
}

// Corners in the order (x0,y0), (x0,y1), (x1,y1), (x1,y0). The area is passed through as given and
// not computed from the corners.
CellOutline square(double x0, double y0, double x1, double y1, double area) {
    return CellOutline{{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, area};
}

TEST(LogoShapes, HolesBelongToTheSmallestOuterAroundThem) {
    // Index 3 duplicates the inner square at index 1, with the same area 36, to test ties.
    const std::vector<CellOutline> outers = {square(0, 0, 10, 10, 100), square(2, 2, 8, 8, 36),
                                             square(20, 20, 30, 30, 100), square(2, 2, 8, 8, 36)};
    const std::vector<CellOutline> holes = {square(4, 4, 5, 5, 0), square(1, 1, 1.5, 1.5, 0),
                                            square(50, 50, 51, 51, 0)};
    const auto owners = owning_outers(holes, outers);
    ASSERT_EQ(owners.size(), 3u);
    // The hole at (4,4)–(5,5) lies inside outers 0, 1 and 3. The smallest area, 36, is shared by 1
    // and 3, and the earlier index is expected.
    EXPECT_EQ(owners[0], std::optional<size_t>(1));  // equal areas: the first outer
    EXPECT_EQ(owners[1], std::optional<size_t>(0));
    EXPECT_EQ(owners[2], std::nullopt);
}

TEST(LogoShapes, PaintOrderLargestFirstThenPlane) {
    // The anchor's x carries a tag, so each record can be found again after reordering.
    auto record = [](uint32_t plane, double area, double tag) {
        Subpath s;
        s.anchors.push_back(Anchor{{tag, 0}, {tag, 0}, {tag, 0}, false});
        return ShapeRecord{{s}, plane, area};
    };
    std::vector<ShapeRecord> records = {record(1, 4.0, 1), record(0, 4.0, 2), record(0, 9.5, 3),
                                        record(2, 4.0, 4), record(0, 4.0, 5)};
    const FlatPalette palette = {{255, 0, 0}, {0, 0, 255}};
    // The pixel area is expected as the record area times 9, the square of the last argument: 9.5
    // × 9 = 85.5, kept as 85.
    const TraceResult r = flat_logo_result(records, palette, 3);
    ASSERT_EQ(r.shapes.size(), 5u);
    // Expected: larger area first, then equal areas by plane (0, 0, 1, 2), with the two plane-0
    // records kept in input order (tag 2 before tag 5).
    const double order[] = {3, 2, 5, 1, 4};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.shapes[i].subpaths[0].anchors[0].point.x, order[i]);
    }
    EXPECT_EQ(r.shapes[0].pixel_area, 85u);  // 9.5 × 9, truncated
    // Plane 2 lies past the two palette colours, so it gets white, which is also appended to
    // colors.
    EXPECT_EQ(r.shapes[4].color, (Rgb{255, 255, 255}));
    EXPECT_EQ(r.colors, (std::vector<Rgb>{{255, 0, 0}, {0, 0, 255}, {255, 255, 255}}));
    EXPECT_EQ(r.shapes[0].primitive.kind, Primitive::None);
    EXPECT_FALSE(r.shapes[0].gradient);
    EXPECT_TRUE(r.parents.empty());
}

}  // namespace
}  // namespace trace
