/*
 * Checks source-over compositing in straight alpha, both per pixel and for a whole piece placed at
 * signed offsets that may fall partly or wholly outside the base.
 */
#include <gtest/gtest.h>

#include "src/ops/overlay.h"

#include <array>

namespace pelorin {
namespace {

using Px = std::array<uint8_t, 4>;

Px pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST(OverlayPixel, SourceOverInStraightAlpha) {
    struct Case {
        Px dst, src, want;
    };
    // In the last case alpha becomes 128 + 128 × 127 / 255 ≈ 191.7, stored as 191. Each colour is
    // its source's weighted share of that, so red is ≈ 255 × 128 / 191.7, giving 170.
    const Case cases[] = {
        {{1, 2, 3, 4}, {9, 9, 9, 0}, {1, 2, 3, 4}},      // clear source: untouched
        {{1, 2, 3, 4}, {9, 8, 7, 255}, {9, 8, 7, 255}},  // opaque source: replaced
        {{0, 0, 0, 255}, {255, 255, 255, 51}, {51, 51, 51, 255}},
        {{0, 0, 0, 0}, {200, 100, 50, 102}, {200, 100, 50, 102}},  // over clear keeps the colour
        {{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 84, 191}},
    };
    for (const Case& c : cases) {
        Px d = c.dst;
        overlay_pixel(d.data(), c.src.data());
        EXPECT_EQ(d, c.want) << int{c.src[3]} << " over " << int{c.dst[3]};
    }
}

TEST(OverlayImage, PlacesPieceAndDropsWhatFallsOutside) {
    const RgbaImage base = RgbaImage::filled(3, 2, 10, 10, 10, 255);
    const RgbaImage piece = RgbaImage::filled(2, 2, 200, 0, 0, 255);
    // At x 2, y −1 only the piece's bottom-left pixel lands inside, at (2, 0).
    const RgbaImage out = overlay_image(base, piece, 2, -1);
    ASSERT_EQ(out.width, 3u);
    ASSERT_EQ(out.height, 2u);
    EXPECT_EQ(pixel(out, 2, 0), (Px{200, 0, 0, 255}));
    for (auto [x, y] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}, {2u, 1u}}) {
        EXPECT_EQ(pixel(out, x, y), (Px{10, 10, 10, 255})) << x << "," << y;
    }
    // Far outside, including past the 32-bit range, changes nothing.
    EXPECT_EQ(overlay_image(base, piece, -5'000'000'000, 0).pixels, base.pixels);
    // An offset equal to the base width puts the piece just past the right edge.
    EXPECT_EQ(overlay_image(base, piece, 3, 0).pixels, base.pixels);
}

}  // namespace
}  // namespace pelorin
