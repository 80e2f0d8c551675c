#include "trace/src/contour/components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trace {
namespace {

// Rows of '#' (inside) and '.' (outside).
std::vector<uint8_t> mask_of(const std::vector<std::string>& rows) {
    std::vector<uint8_t> m;
    for (const std::string& r : rows) {
        for (char c : r) {
            m.push_back(c == '#' ? 1 : 0);
        }
    }
    return m;
}

using Points = std::vector<ContourPoint>;

TEST(Components, SinglePixelAtOrigin) {
    auto out = trace_contours(mask_of({"#.", ".."}), 2, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].outer.points, (Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(out[0].outer.doubled_area, 2);
    EXPECT_TRUE(out[0].holes.empty());
    EXPECT_EQ(out[0].pixel_count, 1u);
}

TEST(Components, RingHasOuterContourAndHole) {
    auto out = trace_contours(mask_of({"###", "#.#", "###"}), 3, 3);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].outer.points, (Points{{0, 0}, {3, 0}, {3, 3}, {0, 3}}));
    EXPECT_EQ(out[0].outer.doubled_area, 18);
    ASSERT_EQ(out[0].holes.size(), 1u);
    EXPECT_EQ(out[0].holes[0].points, (Points{{1, 2}, {2, 2}, {2, 1}, {1, 1}}));
    EXPECT_EQ(out[0].holes[0].doubled_area, -2);
    EXPECT_EQ(out[0].pixel_count, 8u);
}

TEST(Components, DiagonalNeighboursAreSeparateComponents) {
    auto labels = label_components(mask_of({"#.", ".#"}), 2, 2);
    EXPECT_EQ(labels.component_of, (std::vector<uint32_t>{0, NO_COMPONENT, NO_COMPONENT, 1}));
    auto out = trace_contours(mask_of({"#.", ".#"}), 2, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].outer.points, (Points{{1, 1}, {2, 1}, {2, 2}, {1, 2}}));
    EXPECT_EQ(out[1].outer.doubled_area, 2);
}

TEST(Components, EmptyOrMismatchedMaskGivesNothing) {
    EXPECT_TRUE(trace_contours(mask_of({"...", "..."}), 3, 2).empty());
    EXPECT_TRUE(trace_contours(mask_of({"###"}), 2, 2).empty());
    EXPECT_TRUE(label_components(mask_of({"###"}), 2, 2).pixel_counts.empty());
    EXPECT_TRUE(trace_contours({}, 0, 0).empty());
}

// A component touching itself at a corner around its hole: the walk must end
// back at its start heading right, with every pixel of the component enclosed.
TEST(Components, SelfTouchingComponentIsTracedOnce) {
    const std::vector<std::string> rows = {
        "####.", "#..#.", "#.#..", "##.##", "...##",
    };
    auto out = trace_contours(mask_of(rows), 5, 5);
    auto labels = label_components(mask_of(rows), 5, 5);
    ASSERT_EQ(out.size(), labels.pixel_counts.size());
    int64_t enclosed = 0;
    for (const ComponentOutline& c : out) {
        EXPECT_GT(c.outer.doubled_area, 0);
        int64_t holes = 0;
        for (const Contour& h : c.holes) {
            EXPECT_LE(h.doubled_area, 0);
            holes += h.doubled_area;
        }
        // Outer minus holes is exactly the component's pixel count.
        EXPECT_EQ((c.outer.doubled_area + holes) / 2, static_cast<int64_t>(c.pixel_count));
        enclosed += static_cast<int64_t>(c.pixel_count);
    }
    EXPECT_EQ(enclosed, 14);
}

TEST(Components, HoleOpenAtADiagonalBelongsToTheOuterContour) {
    // The centre touches the outside at a corner only: one outer walk through
    // the shared vertex twice, no hole.
    auto out = trace_contours(mask_of({"###", "#.#", "##."}), 3, 3);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].holes.empty());
    EXPECT_EQ(out[0].outer.doubled_area, 14);
    EXPECT_EQ(out[0].pixel_count, 7u);
}

TEST(Components, NumberedInRowMajorOrderOfFirstPixel) {
    // The right column's component starts on row 0, the left blob on row 1.
    auto labels = label_components(mask_of({"..#", "#.#", "#.."}), 3, 3);
    EXPECT_EQ(labels.component_of[2], 0u);
    EXPECT_EQ(labels.component_of[3], 1u);
    EXPECT_EQ(labels.pixel_counts, (std::vector<uint64_t>{2, 2}));
    auto out = trace_contours(mask_of({"..#", "#.#", "#.."}), 3, 3);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].outer.points.front(), (ContourPoint{2, 0}));
    EXPECT_EQ(out[1].outer.points.front(), (ContourPoint{0, 1}));
}

}  // namespace
}  // namespace trace
