#include "trace/src/centerline/stroke_shape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trace {
namespace {

geom::RgbaImage white_with_bar(uint32_t w, uint32_t h, uint32_t y0, uint32_t rows, uint8_t ink) {
    geom::RgbaImage img = geom::RgbaImage::filled(w, h, 255, 255, 255, 255);
    for (uint32_t y = y0; y < y0 + rows; ++y) {
        for (uint32_t x = 10; x < w - 10; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = p[1] = p[2] = ink;
        }
    }
    return img;
}

TEST(StrokeSampling, RayCoverageAndContrast) {
    const geom::RgbaImage img = white_with_bar(60, 20, 8, 4, 0);  // black rows 8..11, x 10..49
    const StrokeColour black{0, 0, 0};
    struct Case {
        double x, y;
        geom::Point dir;
        double want;
    };
    const Case cases[] = {
        {12.0, 10.0, {-1, 0}, 2.0},  // two pixels of ink left of the start
        {30.0, 10.0, {0, -1}, 2.0},  // up to the bar's top edge
        {30.0, 10.0, {0, 1}, 1.75},  // steps start a quarter pixel out
        {5.0, 10.0, {1, 0}, 0.0},    // ink near, but the ray starts on white
        {30.0, 10.0, {std::nan(""), 0}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ray_coverage(img, black, 7, c.x, c.y, c.dir), c.want) << c.x << "," << c.y;
    }
    EXPECT_DOUBLE_EQ(colour_contrast(img, black, 30, 10, 7), 255.0 * std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(colour_contrast(img, black, 30, 10, 1), 0.0);    // all ink
    EXPECT_DOUBLE_EQ(colour_contrast(img, black, -50, -50, 3), 0.0);  // nothing inside
}

SkeletonGraph straight_edge(double x0, double x1, double y) {
    SkeletonGraph g;
    g.nodes = {{x0, y, 0.5}, {x1, y, 0.5}};
    SkeletonEdge e;
    e.start = 0;
    e.end = 1;
    for (double x = x0; x <= x1; x += 1.0) {
        e.points.push_back({x, y});
    }
    g.edges.push_back(e);
    return g;
}

TEST(StrokeShape, WidthSourcesAndLimits) {
    // Edge from x 10.5 to 49.5 (length 39) over 80 pixels: the band estimate
    // is (√(39² + 4·80) − 39) / 2.
    const double band = (std::sqrt(39.0 * 39.0 + 320.0) - 39.0) / 2.0;
    struct Case {
        const char* name;
        uint8_t ink;
        uint32_t rows;
        double limit;
        double width;
    };
    const Case cases[] = {
        {"faint ink falls back to the band", 245, 2, 10.0, band},
        {"samples measure the bar", 0, 4, 10.0, 4.0},
        {"never wider than the limit", 0, 4, 2.0, 2.0},
        {"a limit below one still allows one", 0, 4, 0.5, 1.0},
    };
    for (const Case& c : cases) {
        const geom::RgbaImage img = white_with_bar(60, 20, 8, c.rows, c.ink);
        const double y = c.rows == 4 ? 9.5 : 8.5;  // off centre for the thick bar
        auto s = shape_strokes(straight_edge(10.5, 49.5, y), 80, img, c.limit,
                               {double(c.ink), double(c.ink), double(c.ink)}, FitSettings{});
        ASSERT_TRUE(s) << c.name;
        EXPECT_NEAR(s->width, c.width, 1e-9) << c.name;
        EXPECT_EQ(s->pixel_count, 80u);
        ASSERT_EQ(s->subpaths.size(), 1u);
        const double mid_y = s->subpaths[0].anchors[0].point.y;
        // Faint ink moves nothing; clear ink pulls the line onto the bar's middle.
        EXPECT_NEAR(mid_y, c.ink == 245 ? 8.5 : 10.0, 0.05) << c.name;
    }
}

TEST(StrokeShape, NothingToFit) {
    const geom::RgbaImage img = white_with_bar(60, 20, 8, 2, 0);
    EXPECT_FALSE(shape_strokes(SkeletonGraph{}, 10, img, 10.0, {0, 0, 0}, FitSettings{}));

    // A lone pixel has no edge.
    ComponentMask lone;
    lone.width = lone.height = 3;
    lone.bytes = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    auto distance = squared_distance_transform(lone.bytes, 3, 3);
    ASSERT_TRUE(distance);
    EXPECT_FALSE(centerline_strokes(lone, *distance, 1, img, 10.0, {0, 0, 0}, FitSettings{}));
}

}  // namespace
}  // namespace trace
