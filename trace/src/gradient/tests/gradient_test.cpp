#include "trace/src/gradient/gradient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace trace {
namespace {

Gradient three_stops() {
    Gradient g;
    g.start = {0, 0};
    g.end = {10, 0};
    g.stops = {{0.0, {0, 0, 0}}, {0.5, {100, 0, 0}}, {0.5, {200, 0, 0}}, {0.8, {200, 100, 0}}};
    return g;
}

TEST(GradientColour, AlongTheAxis) {
    const Gradient g = three_stops();
    struct Case {
        double x;
        double r, gr;
    };
    const Case cases[] = {
        {-5, 0, 0},  // before the start: the first stop
        {0, 0, 0},
        {2.5, 50, 0},
        {5, 100, 0},                           // on two equal offsets: the earlier stop
        {6.5, 200, 50},                        // just past them: from the later one
        {10, 200, 100 + 100.0 * (0.2 / 0.3)},  // past the last offset: extended, not clamped
    };
    for (const Case& c : cases) {
        const GradientRgb col = gradient_color_at(g, {c.x, 3});
        EXPECT_NEAR(col[0], c.r, 1e-9) << c.x;
        EXPECT_NEAR(col[1], c.gr, 1e-9) << c.x;
    }
    Gradient point = g;
    point.end = point.start;
    EXPECT_EQ(gradient_color_at(point, {7, 7})[0], 0.0);
    EXPECT_EQ(gradient_color_at(Gradient{}, {1, 1}), (GradientRgb{0, 0, 0}));
}

RgbaImage ramp(uint32_t w, uint32_t h, double low, double high) {
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(std::lround(low + (high - low) * x / (w - 1)));
            uint8_t* p = img.at(x, y);
            p[0] = p[1] = p[2] = v;
        }
    }
    return img;
}

TEST(GradientDetection, GreyRampIsOneGradient) {
    GradientMap map = detect_gradients(ramp(200, 200, 0, 255));
    ASSERT_EQ(map.gradients.size(), 1u);
    const Gradient& g = map.gradients[0];
    EXPECT_NEAR(g.start.x, 0.5, 1e-6);
    EXPECT_NEAR(g.start.y, 100, 1e-6);
    EXPECT_NEAR(g.end.x, 199.5, 1e-6);
    EXPECT_NEAR(g.end.y, 100, 1e-6);
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0].color, (Rgb{0, 0, 0}));
    EXPECT_EQ(g.stops[1].color, (Rgb{255, 255, 255}));
    EXPECT_TRUE(std::all_of(map.pixel_gradient.begin(), map.pixel_gradient.end(),
                            [](int32_t k) { return k == 0; }));
}

TEST(GradientDetection, NothingToFind) {
    const RgbaImage flat = RgbaImage::filled(100, 60, 30, 90, 200, 255);
    const RgbaImage faint = ramp(200, 200, 100, 120);  // less than 24 end to end
    RgbaImage clear = ramp(200, 200, 0, 255);
    for (size_t i = 3; i < clear.pixels.size(); i += 4) {
        clear.pixels[i] = 100;  // transparent pixels never belong to a gradient
    }
    RgbaImage radial = RgbaImage::filled(200, 200, 0, 0, 0, 255);
    for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 200; ++x) {
            const double d = std::hypot(x - 100.0, y - 100.0);
            radial.at(x, y)[0] = static_cast<uint8_t>(std::min(255.0, d * 1.8));
        }
    }
    for (const RgbaImage* img : {&flat, &faint, static_cast<const RgbaImage*>(&clear),
                                 static_cast<const RgbaImage*>(&radial)}) {
        GradientMap map = detect_gradients(*img);
        EXPECT_TRUE(map.gradients.empty());
        EXPECT_EQ(map.pixel_gradient.size(), img->pixel_count());
        EXPECT_TRUE(std::all_of(map.pixel_gradient.begin(), map.pixel_gradient.end(),
                                [](int32_t k) { return k == -1; }));
    }
    EXPECT_TRUE(detect_gradients(RgbaImage{}).gradients.empty());
}

TEST(GradientLabels, BorderPixelsSettle) {
    // Row: gradient pixels 0..2, then pixel 3 (near the gradient colour),
    // pixel 4 (dark, next to a dark flat area at 6), 5, 6 flat.
    RgbaImage img = RgbaImage::filled(7, 1, 0, 0, 0, 255);
    const uint8_t values[7] = {100, 100, 100, 110, 20, 10, 10};
    for (uint32_t x = 0; x < 7; ++x) {
        img.at(x, 0)[0] = img.at(x, 0)[1] = img.at(x, 0)[2] = values[x];
    }
    Gradient g;
    g.start = {0, 0};
    g.end = {100, 0};
    g.stops = {{0, {100, 100, 100}}, {1, {100, 100, 100}}};
    std::vector<int32_t> pixel_gradient = {0, 0, 0, -1, -1, -1, -1};
    LabelMap labels = {NO_LABEL, NO_LABEL, NO_LABEL, 1, 1, 2, 2};
    merge_gradient_labels(img, pixel_gradient, {g}, 1, labels);
    // Pixel 3 is far from pixel 5's colour and close to the gradient: joins
    // it. Then pixel 4 (beside it) looks like the flat colour at 6: takes 2.
    EXPECT_EQ(pixel_gradient, (std::vector<int32_t>{0, 0, 0, 0, -1, -1, -1}));
    EXPECT_EQ(labels[4], 2);

    std::vector<Rgb> palette = {{1, 2, 3}};
    Gradient ramp_g;
    ramp_g.start = {0, 0};
    ramp_g.end = {10, 0};
    ramp_g.stops = {{0, {0, 0, 0}}, {1, {255, 101, 0}}};
    gradient_colors(palette, {ramp_g});
    ASSERT_EQ(palette.size(), 2u);
    EXPECT_EQ(palette[1], (Rgb{128, 51, 0}));  // 127.5 and 50.5 round away from zero
}

}  // namespace
}  // namespace trace
