/*
 * Tests render_vector_preview's sizes, paint order, outline view and empty output, and also
 * straight_channel. Documents are built from straight-edged squares: corner makes an anchor whose
 * handles sit on its point, and square closes four such corners into one subpath of a given
 * colour. Pixels are read back through px.
 */
#include "src/vett/preview.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

geom::Anchor corner(double x, double y) {
    return {{x, y}, {x, y}, {x, y}, false};
}

trace::TraceShape square(double x0, double y0, double x1, double y1, trace::Rgb colour) {
    trace::TraceShape s;
    s.color = colour;
    s.subpaths.push_back({{corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)}, true});
    return s;
}

trace::VectorDocument document(uint32_t w, uint32_t h) {
    trace::VectorDocument d;
    d.width = w;
    d.height = h;
    return d;
}

const uint8_t* px(const RgbaImage& img, uint32_t x, uint32_t y) {
    return img.at(x, y);
}

TEST(Preview, Sizes) {
    struct Case {
        uint32_t w, h, out_w;
        uint32_t max_side;
        std::pair<uint32_t, uint32_t> want;
    };
    // For example, {1000, 3, 800} has s = 0.8 and height 2.4, rounded to 2. {1, 100000, 800, 1000}
    // is fitted by 1000 / 80 000 000, so its width floors to 0 and is raised to 1.
    const Case cases[] = {
        {400, 300, 800, PREVIEW_MAX_SIDE, {800, 600}},
        {1000, 3, 800, PREVIEW_MAX_SIDE, {800, 2}},
        {1000, 1, 800, PREVIEW_MAX_SIDE, {800, 1}},
        {10, 10, 0, PREVIEW_MAX_SIDE, {1, 1}},
        // Past what the rasteriser (or the caller's texture) takes: drawn smaller.
        {10, 10, 40000, 500, {500, 500}},
        {1, 1, 30000, 300, {300, 300}},
        {1, 100000, 800, 1000, {1, 1000}},
        {400, 100, 800, 100, {100, 25}},
    };
    for (const Case& c : cases) {
        auto img = render_vector_preview(document(c.w, c.h), c.out_w, false, c.max_side);
        ASSERT_TRUE(img.has_value()) << c.w << "x" << c.h;
        EXPECT_EQ(img->width, c.want.first) << c.w << "x" << c.h;
        EXPECT_EQ(img->height, c.want.second) << c.w << "x" << c.h;
        EXPECT_TRUE(img->valid());
    }
}

// A tall, narrow result is more than 32767 px high at the view's width: it is
// shown scaled to fit, not left empty.
TEST(Preview, TallNarrowResultIsDrawnScaledToFit) {
    trace::VectorDocument d = document(200, 20000);
    d.shapes.push_back(square(0, 0, 200, 20000, {200, 10, 10}));
    auto img = render_vector_preview(d, 800, false);
    ASSERT_TRUE(img.has_value());
    EXPECT_LE(img->height, PREVIEW_MAX_SIDE);
    // 80000 × 32767 / 80000 is computed in floating point and may floor to one below 32767.
    EXPECT_GE(img->height, PREVIEW_MAX_SIDE - 1);
    EXPECT_EQ(img->width, 327u);  // 800 × 32767 / 80000: the same proportions
    const uint8_t* mid = px(*img, img->width / 2, img->height / 2);
    EXPECT_EQ(mid[0], 200);
    EXPECT_EQ(mid[3], 255);

    // max_side 2000 fits 800 × 80000 to 20 × 2000; the outline centred on x = 0 still covers half
    // of column 0.
    auto lines = render_vector_preview(d, 800, true, 2000);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->height, 2000u);
    EXPECT_EQ(lines->width, 20u);
    EXPECT_GT(px(*lines, 0, 1000)[3], 0) << "the outline's left edge";
}

TEST(Preview, ColourViewPaintsInOrder) {
    trace::VectorDocument d = document(20, 10);
    d.shapes.push_back(square(0, 0, 10, 10, {200, 10, 10}));
    // Painted later, so it wins the overlap from x = 5 to 10.
    d.shapes.push_back(square(5, 0, 15, 10, {10, 10, 200}));  // on top of the first
    trace::TraceShape dot;                                    // a single anchor draws nothing
    dot.color = {0, 255, 0};
    dot.subpaths.push_back({{corner(18, 5)}, true});
    d.shapes.push_back(dot);
    // At scale 2, column 3 is document x 1.5, red only; column 15 is 7.5, in the overlap; columns
    // 35 and 36 are 17.5 and 18, where only the dot lies.
    auto img = render_vector_preview(d, 40, false);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->height, 20u);
    const uint8_t red[4] = {200, 10, 10, 255};
    const uint8_t blue[4] = {10, 10, 200, 255};
    const uint8_t none[4] = {0, 0, 0, 0};
    EXPECT_TRUE(std::equal(red, red + 4, px(*img, 3, 10)));
    EXPECT_TRUE(std::equal(blue, blue + 4, px(*img, 15, 10)));
    EXPECT_TRUE(std::equal(none, none + 4, px(*img, 35, 10)));
    EXPECT_TRUE(std::equal(none, none + 4, px(*img, 36, 10)));
}

TEST(Preview, OutlineViewIsOnePixelGrey) {
    trace::VectorDocument d = document(10, 10);
    d.shapes.push_back(square(2.5, 2.5, 7.5, 7.5, {200, 10, 10}));
    auto img = render_vector_preview(d, 20, true);
    ASSERT_TRUE(img);
    // The edge x = 2.5 becomes x = 5 in the output: the line covers half of
    // the pixels on each side of it.
    const uint8_t* left = px(*img, 4, 10);
    const uint8_t* right = px(*img, 5, 10);
    EXPECT_EQ(left[0], 30);
    EXPECT_EQ(right[0], 30);
    EXPECT_NEAR(left[3], 128, 1);
    EXPECT_NEAR(right[3], 128, 1);
    EXPECT_EQ(px(*img, 10, 10)[3], 0);  // inside stays empty
    EXPECT_EQ(px(*img, 1, 10)[3], 0);
}

TEST(Preview, EmptyDocumentIsTransparent) {
    auto img = render_vector_preview(document(30, 20), 60, false);
    ASSERT_TRUE(img);
    for (uint8_t b : img->pixels) {
        ASSERT_EQ(b, 0);
    }
}

TEST(Preview, StraightAlpha) {
    // At alpha 128: 63 → 125.5 + 0.5 → 126, 128 → 255.5 capped to 255, and 1 → 1.99 + 0.5 → 2.
    const std::pair<uint8_t, uint8_t> cases[] = {{64, 128}, {63, 126}, {128, 255}, {1, 2}};
    for (const auto& [premultiplied, want] : cases) {
        EXPECT_EQ(straight_channel(premultiplied, 128), want) << int(premultiplied);
    }
}

}  // namespace
}  // namespace pelorin
