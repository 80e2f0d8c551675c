/*
 * Exercises trace_centerlines end to end on synthetic pictures. Picture paints black rectangles
 * into a white image and gives the same pixels label 0 in a parallel label map. Each test then
 * traces label 0 and checks the strokes (count, width, caps, pixel count, subpaths) and the
 * covered mask. The cases are thick and thin bars, a ring, a filled square that stays with the
 * fill, unusable limits, colours and label sizes, corner-only connectivity, and a work budget that
 * stops later components.
 */
#include "trace/src/centerline/centerline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trace {
namespace {

// A white picture with black rectangles; label 0 is black, 1 white.
struct Picture {
    uint32_t width;
    uint32_t height;
    geom::RgbaImage image;
    LabelMap labels;

    // The product is widened to size_t before multiplying; every pixel starts as label 1, the
    // white background.
    Picture(uint32_t w, uint32_t h)
        : width(w),
          height(h),
          image(geom::RgbaImage::filled(w, h, 255, 255, 255, 255)),
          labels(size_t{w} * h, 1) {}

    // Keeps the image and the label map in step by writing both for each pixel; nothing here
    // clips, so the rectangle must lie inside the picture.
    void paint(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
        for (uint32_t y = y0; y < y0 + h; ++y) {
            for (uint32_t x = x0; x < x0 + w; ++x) {
                uint8_t* p = image.at(x, y);
                p[0] = p[1] = p[2] = 0;
                labels[size_t{y} * width + x] = 0;
            }
        }
    }

    // Traces label 0, the painted ink, with the given width limit and reference colour (black by
    // default) and default fit settings.
    CenterlineResult trace(double limit = 10.0, StrokeColour colour = {0, 0, 0}) const {
        return trace_centerlines(labels, width, height, 0, limit, image, colour, FitSettings{});
    }
};

TEST(Centerlines, ThickLineHasSquareCaps) {
    // Four pixels thick: width 4 from the colour samples, flat ends, ends
    // pulled back half a width from the line's real ends.
    Picture pic(60, 20);
    // The bar covers x 10..49 and rows 8..11, 40·4 = 160 pixels, so the centre line is y 10 and
    // square caps pull the ends in by half the width 4, to x 12 and 48.
    pic.paint(10, 8, 40, 4);
    CenterlineResult r = pic.trace();
    ASSERT_EQ(r.strokes.size(), 1u);
    const CenterlineStroke& s = r.strokes[0];
    EXPECT_NEAR(s.width, 4.0, 0.01);
    EXPECT_TRUE(s.square_cap);
    EXPECT_EQ(s.pixel_count, 160u);
    ASSERT_EQ(s.subpaths.size(), 1u);
    const geom::Subpath& path = s.subpaths[0];
    EXPECT_FALSE(path.closed);
    ASSERT_GE(path.anchors.size(), 2u);
    for (const geom::Anchor& a : path.anchors) {
        EXPECT_NEAR(a.point.y, 10.0, 0.05);
    }
    const double x0 = std::min(path.anchors.front().point.x, path.anchors.back().point.x);
    const double x1 = std::max(path.anchors.front().point.x, path.anchors.back().point.x);
    EXPECT_NEAR(x0, 12.0, 0.3);
    EXPECT_NEAR(x1, 48.0, 0.3);
    // covered marks exactly the painted bar pixels and no background pixel.
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 60; ++x) {
            const bool line = x >= 10 && x < 50 && y >= 8 && y < 12;
            ASSERT_EQ(r.covered[y * 60 + x], line ? 1 : 0) << x << "," << y;
        }
    }
}

TEST(Centerlines, ThinLineHasRoundCaps) {
    Picture pic(60, 20);
    // Same bar at two pixels thick: width 2 and round caps instead of square ones.
    pic.paint(10, 8, 40, 2);
    CenterlineResult r = pic.trace();
    ASSERT_EQ(r.strokes.size(), 1u);
    EXPECT_NEAR(r.strokes[0].width, 2.0, 0.01);
    EXPECT_FALSE(r.strokes[0].square_cap);
}

TEST(Centerlines, RingBecomesClosedStroke) {
    Picture pic(40, 40);
    // Four two-pixel bars meeting at the corners form one outline around a hole, traced as a
    // single closed subpath.
    pic.paint(8, 8, 24, 2);
    pic.paint(8, 30, 24, 2);
    pic.paint(8, 10, 2, 20);
    pic.paint(30, 10, 2, 20);
    CenterlineResult r = pic.trace();
    ASSERT_EQ(r.strokes.size(), 1u);
    ASSERT_EQ(r.strokes[0].subpaths.size(), 1u);
    EXPECT_TRUE(r.strokes[0].subpaths[0].closed);
}

TEST(Centerlines, ThickShapesAndMissingLabelsStayWithTheFill) {
    Picture pic(40, 40);
    // A 30×30 block under limit 10 yields no stroke and marks nothing covered, yet covered still
    // has one byte per pixel, 40·40 = 1600.
    pic.paint(5, 5, 30, 30);
    CenterlineResult square = pic.trace();
    EXPECT_TRUE(square.strokes.empty());
    ASSERT_EQ(square.covered.size(), 1600u);
    EXPECT_EQ(std::count(square.covered.begin(), square.covered.end(), 1), 0);

    // No pixel has label 0, so again no strokes and an all-zero covered mask.
    Picture blank(20, 20);
    CenterlineResult none = blank.trace();
    EXPECT_TRUE(none.strokes.empty());
    EXPECT_EQ(none.covered, std::vector<uint8_t>(400, 0));
}

TEST(Centerlines, UnusableInputs) {
    Picture pic(60, 20);
    pic.paint(10, 8, 40, 2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative, NaN and infinite limits each give no strokes and an all-zero covered mask of
    // 60·20 = 1200 bytes.
    for (double limit : {0.0, -3.0, nan, std::numeric_limits<double>::infinity()}) {
        CenterlineResult r = pic.trace(limit);
        EXPECT_TRUE(r.strokes.empty()) << limit;
        EXPECT_EQ(r.covered, std::vector<uint8_t>(1200, 0)) << limit;
    }
    // A NaN channel in the reference colour also gives no strokes while covered keeps its full
    // size.
    CenterlineResult bad_colour = pic.trace(10.0, {0, nan, 0});
    EXPECT_TRUE(bad_colour.strokes.empty());
    EXPECT_EQ(bad_colour.covered.size(), 1200u);

    // One label short of width·height: unlike the failures above, covered comes back empty as well
    // as strokes.
    LabelMap short_labels(pic.labels.begin(), pic.labels.end() - 1);
    CenterlineResult mismatch =
        trace_centerlines(short_labels, 60, 20, 0, 10.0, pic.image, {0, 0, 0}, FitSettings{});
    EXPECT_TRUE(mismatch.covered.empty());
    EXPECT_TRUE(mismatch.strokes.empty());
}

TEST(Centerlines, DiagonalTouchMakesOneComponent) {
    Picture pic(40, 20);
    // The first line ends at x 16 on row 5 and the second starts at x 17 on row 6, so only a
    // corner links their 15 + 15 = 30 pixels into one component.
    pic.paint(2, 5, 15, 1);
    pic.paint(17, 6, 15, 1);  // meets the first line only at a corner
    CenterlineResult r = pic.trace();
    ASSERT_EQ(r.strokes.size(), 1u);
    EXPECT_EQ(r.strokes[0].pixel_count, 30u);
}

TEST(Centerlines, WorkBudgetStopsLaterComponents) {
    // Nested one-pixel square outlines: each costs its whole bounding box.
    // Once their boxes pass the budget nothing later becomes a stroke, not
    // even a short line at the bottom.
    const uint32_t side = 600;
    Picture pic(side, 700);
    // The budget is the larger of 8·width·height (here 3,360,000) and 4,194,304; each outline is
    // charged (s+2)², and fitting counts the outlines paid for before the first one that no longer
    // fits.
    uint64_t budget = std::max<uint64_t>(8ull * side * 700, 4'194'304);
    size_t fitting = 0;
    bool spent = false;
    // Insets step by 2, leaving a one-pixel gap so each outline is its own component; the loop
    // runs while the side stays above 20.
    for (uint32_t inset = 0; inset + 10 < side / 2; inset += 2) {
        const uint32_t s = side - 2 * inset;
        pic.paint(inset, inset, s, 1);
        pic.paint(inset, inset + s - 1, s, 1);
        pic.paint(inset, inset + 1, 1, s - 2);
        pic.paint(inset + s - 1, inset + 1, 1, s - 2);
        const uint64_t area = uint64_t{s + 2} * (s + 2);
        if (!spent && area <= budget) {
            budget -= area;
            ++fitting;
        } else {
            spent = true;
        }
    }
    // At least one outline must overrun the budget, or the stop would not be exercised.
    ASSERT_TRUE(spent);
    // The short bar lies at the bottom, below every outline.
    pic.paint(100, 650, 30, 2);
    CenterlineResult r = pic.trace();
    EXPECT_EQ(r.strokes.size(), fitting);
    // Pixel (0, 0) is on the outermost outline, which was fitted; the bar pixel (110, 650) is not
    // covered.
    EXPECT_EQ(r.covered[0], 1);
    EXPECT_EQ(r.covered[650 * side + 110], 0);

    // On its own the same bar is traced and covered, so it was the spent budget that stopped it
    // above.
    Picture alone(side, 700);
    alone.paint(100, 650, 30, 2);
    EXPECT_EQ(alone.trace().covered[650 * side + 110], 1);
}

}  // namespace
}  // namespace trace
