/*
 * Checks the area shrink and the nearest sampler on small hand-built pictures. Each test fills
 * pixels through put, runs the operation and reads the result back through get or at, comparing
 * exact bytes, so any change in rounding or cell boundaries shows up here.
 */
#include "src/ops/area_shrink.h"

#include <gtest/gtest.h>

#include <array>

namespace pelorin {
namespace {

// Writes the four RGBA bytes of c at (x, y); img.at must point at a writable four-byte pixel.
void put(RgbaImage& img, uint32_t x, uint32_t y, std::array<uint8_t, 4> c) {
    std::copy(c.begin(), c.end(), img.at(x, y));
}

std::array<uint8_t, 4> get(const RgbaImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST(ShrinkByArea, EachPixelIsTheAlphaWeightedMeanOfItsArea) {
    // Left 2 × 2 cell: red opaque, blue opaque, two transparent greens (no
    // colour weight). Right cell: all transparent.
    RgbaImage img = RgbaImage::filled(4, 2);
    put(img, 0, 0, {255, 0, 0, 255});
    put(img, 1, 0, {0, 0, 255, 255});
    put(img, 0, 1, {0, 255, 0, 0});
    put(img, 1, 1, {0, 255, 0, 0});
    std::optional<RgbaImage> out = shrink_by_area(img, 2, 1);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, 2u);
    ASSERT_EQ(out->height, 1u);
    // Colour is weighted by alpha. Red is (255 × 255 + 0) / 510 = 127.5, and blue likewise. Alpha
    // is (255 + 255 + 0 + 0) / 4 = 127.5. Both are stored as 128, and the transparent greens add
    // nothing.
    EXPECT_EQ(get(*out, 0, 0), (std::array<uint8_t, 4>{128, 0, 128, 128}));
    EXPECT_EQ(get(*out, 1, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(ShrinkByArea, UnevenCellsCoverEverySourcePixelOnce) {
    // 5 → 2 columns: cells of 2 and 3 pixels; an opaque ramp of 0, 10 … 40.
    RgbaImage img = RgbaImage::filled(5, 1);
    for (uint32_t x = 0; x < 5; ++x) {
        put(img, x, 0, {uint8_t(x * 10), 0, 0, 255});
    }
    std::optional<RgbaImage> out = shrink_by_area(img, 2, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->at(0, 0)[0], 5);   // (0 + 10) / 2
    EXPECT_EQ(out->at(1, 0)[0], 30);  // (20 + 30 + 40) / 3
    EXPECT_EQ(out->at(1, 0)[3], 255);
}

TEST(ShrinkByArea, SidesAreLimitedAndAStopIsHonoured) {
    const RgbaImage img = RgbaImage::filled(6, 4, 9, 9, 9, 255);
    // A side of 0 becomes 1, and 99 is cut down to the source's 4.
    std::optional<RgbaImage> same = shrink_by_area(img, 0, 99);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->width, 1u);
    EXPECT_EQ(same->height, 4u) << "never larger than the source";
    EXPECT_EQ(get(*same, 0, 3), (std::array<uint8_t, 4>{9, 9, 9, 255}));

    std::atomic<bool> stop{true};
    // A stop flag that is already set makes the call give up and return an empty optional.
    EXPECT_FALSE(shrink_by_area(img, 3, 2, &stop));
}

TEST(SampleNearest, TakesTheSourcePixelUnderEachCentre) {
    RgbaImage img = RgbaImage::filled(4, 1);
    for (uint32_t x = 0; x < 4; ++x) {
        put(img, x, 0, {uint8_t(x), 0, 0, 255});
    }
    RgbaImage out = sample_nearest(img, 2, 1);
    ASSERT_EQ(out.width, 2u);
    // Two output columns over four source columns take the pixels at source x = 1 and x = 3.
    EXPECT_EQ(out.at(0, 0)[0], 1);
    EXPECT_EQ(out.at(1, 0)[0], 3);
    EXPECT_EQ(sample_nearest(img, 0, 0).width, 1u);
}

}  // namespace
}  // namespace pelorin
