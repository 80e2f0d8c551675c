/*
 * Checks the palette helpers on small hand-built inputs whose expected numbers can be traced by
 * hand. split_boxes is tested on weighted cell colours, including its tolerance and the order of
 * its boxes. build_palette is tested for clamped colour counts and fixed colours. The file also
 * covers flat-versus-photo estimation, grey-level clustering from a luma histogram, and
 * nearest-colour lookup in Oklab with and without weighting.
 */
#include "trace/src/quantize/palette.h"

#include <gtest/gtest.h>

namespace trace {
namespace {

// Builds a CellColor from index n, three channel values and a weight, in the brace order of
// CellColor.
CellColor cell(uint64_t n, double r, double g, double b, double w) {
    return {n, r, g, b, w};
}

TEST(SplitBoxes, EmptyAndSingleColour) {
    // Even an empty input yields one box; the test expects a red value of 255 and zero weight for
    // it.
    auto empty = split_boxes({}, 8, 0.0);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].r, 255.0);
    EXPECT_EQ(empty[0].weight, 0.0);
    // Cells of one colour cannot split, whatever the target.
    auto one = split_boxes({cell(0, 5, 5, 5, 2), cell(1, 5, 5, 5, 3)}, 6, 0.0);
    ASSERT_EQ(one.size(), 1u);
    // Weight sums the two cells (2 + 3 = 5), while peak keeps the larger single weight, 3.
    EXPECT_EQ(one[0].weight, 5.0);
    EXPECT_EQ(one[0].peak, 3.0);
}

TEST(SplitBoxes, ToleranceAndOrder) {
    // Three colour groups along red: 0, 10 and 200.
    std::vector<CellColor> s{cell(0, 0, 0, 0, 4), cell(1, 10, 0, 0, 4), cell(2, 200, 0, 0, 4)};
    // One split separates the 0/10 pair from 200; the lower box's red is the weight-averaged (0·4
    // + 10·4) / 8 = 5.
    auto two = split_boxes(s, 2, 0.0);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].r, 5.0);  // lower part first
    EXPECT_EQ(two[1].r, 200.0);
    EXPECT_EQ(split_boxes(s, 8, 0.0).size(), 3u);
    // The tolerance comparison is strict, so the 0–10 box stays whole and only two boxes remain.
    EXPECT_EQ(split_boxes(s, 8, 10.0).size(), 2u);   // extent 10 is not above 10
    EXPECT_EQ(split_boxes(s, 8, 200.0).size(), 1u);  // nothing wider than 200
}

TEST(BuildPalette, ClampsColourCount) {
    std::vector<CellColor> s;
    for (int i = 0; i < 8; ++i) {
        s.push_back(cell(uint64_t(i), i * 30.0, 0, 0, 1));
    }
    TraceParams p;
    // Pairs of requested count and expected size: requests below 2 rise to 2, and 300 is capped by
    // the eight distinct cells.
    for (auto [colors, size] : {std::pair{0u, 2u}, {1u, 2u}, {2u, 2u}, {5u, 5u}, {300u, 8u}}) {
        p.colors = colors;
        EXPECT_EQ(build_palette(s, p).size(), size) << colors;
    }
}

TEST(BuildPalette, FixedColours) {
    std::vector<CellColor> s{cell(0, 250, 10, 10, 5), cell(1, 10, 10, 250, 9)};
    TraceParams p;
    // palette_kind 3 makes build_palette use fixed_colors; colors = 3 matches the three distinct
    // entries left once the second red is dropped.
    p.palette_kind = 3;
    p.colors = 3;
    p.fixed_colors = {{255, 0, 0}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}};
    auto pal = build_palette(s, p);
    // heaviest first, the repeated red once, green included though unused
    EXPECT_EQ(pal, (std::vector<RgbF>{{0, 0, 255}, {255, 0, 0}, {0, 255, 0}}));
}

TEST(EstimateColorCount, FlatAndPhoto) {
    std::vector<CellColor> flat{cell(0, 250, 10, 10, 500), cell(1, 10, 10, 250, 400),
                                cell(2, 10, 250, 10, 300)};
    // Three distinct colours carry all the weight, so at coverage 0.85 the estimate is flat with
    // count 3.
    ColorEstimate e = estimate_color_count(flat, 0.85);
    EXPECT_TRUE(e.flat);
    EXPECT_EQ(e.count, 3u);
    EXPECT_TRUE(estimate_color_count({}, 0.5).flat);

    std::vector<CellColor> photo;
    for (uint64_t i = 0; i < 200; ++i) {
        // 200 distinct cells of equal weight spread over red, green and blue; the test expects
        // them not to be flat.
        photo.push_back(cell(i, double(i), double(255 - i), double(i % 50) * 5, 10));
    }
    EXPECT_FALSE(estimate_color_count(photo, 0.85).flat);
}

TEST(GreyLevels, ClusteringAndUnusedLevels) {
    std::array<uint64_t, 256> h{};
    h[10] = 5;
    h[12] = 5;
    h[200] = 10;
    auto two = grey_levels(h, 2);
    // 10 and 12 (five counts each) merge at their mean 11, and 200 keeps a level of its own.
    EXPECT_EQ(two, (std::vector<double>{11.0, 200.0}));
    // More levels than distinct lumas: the spare ones stay where they began.
    auto five = grey_levels(h, 5);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[0], 11.0);
    // The spare level keeps its evenly spaced start between 10 and 200: 10 + 2·190/4 = 105.
    EXPECT_EQ(five[2], 10 + 2 * 190.0 / 4);
    EXPECT_EQ(five[4], 200.0);
    EXPECT_EQ(grey_levels({}, 1), (std::vector<double>{0.0}));
}

TEST(NearestOklab, TiesGoToLowerIndex) {
    std::vector<Lab> list{{10, 0, 0}, {0, 0, 0}, {10, 0, 0}};
    // Entries 0 and 2 both match exactly; the lower index wins.
    EXPECT_EQ(nearest_oklab(list, {10, 0, 0}), 0u);
    EXPECT_EQ(nearest_oklab(list, {5, 0, 0}), 0u);
    EXPECT_EQ(nearest_oklab({}, {5, 0, 0}), 0u);
    // a and b count three times in the weighted form
    std::vector<Lab> two{{0, 2, 0}, {5, 0, 0}};
    EXPECT_EQ(nearest_oklab(two, {0, 0, 0}), 0u);
    // Unweighted, entry 0 (offset 2 in a) is nearer than entry 1 (offset 5 in L); scaling a up
    // makes entry 0's offset pass 5, so entry 1 wins.
    EXPECT_EQ(nearest_oklab_weighted(two, {0, 0, 0}), 1u);
}

}  // namespace
}  // namespace trace
