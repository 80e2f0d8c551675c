/*
 * Tests colour reduction and the flat-shapes filter. It covers the palette size clamped to 2–64,
 * palette and painted colours agreeing, and transparent pixels kept and zeroed. It also covers
 * small specks merged by the minimum zone, malformed buffers returned unchanged, and the minimum
 * zone derived from size and strength.
 */
#include "src/ops/reduce.h"

#include <gtest/gtest.h>

#include <set>

namespace pelorin {
namespace {

// 10 × 10 blocks of 4 × 4 pixels, 100 colours at least 60 apart.
RgbaImage hundred_colours() {
    RgbaImage img = RgbaImage::filled(40, 40, 0, 0, 0, 255);
    for (uint32_t y = 0; y < 40; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            // The block index 0–99 sets red from block % 5 and green from (block / 5) % 5, both in
            // steps of 60, and blue from block / 25 in steps of 80.
            uint32_t block = (y / 4) * 10 + x / 4;
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(block % 5 * 60);
            p[1] = uint8_t(block / 5 % 5 * 60);
            p[2] = uint8_t(block / 25 * 80);
        }
    }
    return img;
}

TEST(ReduceColors, CountIsClampedToTwoToSixtyFour) {
    RgbaImage img = hundred_colours();
    // Refinement may leave an entry without pixels, so above the clamp the
    // result is the same as at 64 rather than exactly 64 colours.
    ReducedImage at64 = reduce_colors(img, 64, 0);
    EXPECT_LE(at64.palette.size(), 64u);
    EXPECT_GT(at64.palette.size(), reduce_colors(img, 32, 0).palette.size());
    // Counts above 64, up to UINT32_MAX, must give the same palette and picture as 64. Counts of 0
    // and 1 give the two-colour result.
    for (uint32_t asked : {65u, 100u, 4294967295u}) {
        ReducedImage r = reduce_colors(img, asked, 0);
        EXPECT_EQ(r.palette, at64.palette) << asked;
        EXPECT_EQ(r.image, at64.image) << asked;
    }
    ReducedImage two = reduce_colors(img, 2, 0);
    EXPECT_EQ(two.palette.size(), 2u);
    for (uint32_t asked : {0u, 1u}) {
        EXPECT_EQ(reduce_colors(img, asked, 0).image, two.image) << asked;
    }
    // Every painted colour is listed and every listed colour is painted.
    std::set<Rgb> painted;
    for (size_t i = 0; i < at64.image.pixels.size(); i += 4) {
        painted.insert({at64.image.pixels[i], at64.image.pixels[i + 1], at64.image.pixels[i + 2]});
    }
    EXPECT_EQ(painted, std::set<Rgb>(at64.palette.begin(), at64.palette.end()));
}

TEST(ReduceColors, TransparencyStaysAndSpecksFollowMinZone) {
    RgbaImage img = RgbaImage::filled(10, 6, 200, 40, 40, 255);
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 5; x < 10; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = 9;  // a colour that must not appear in the list
            p[3] = 0;
        }
    }
    img.at(2, 2)[1] = 200;  // a one-pixel speck of another colour
    // The last argument is the minimum zone. At 1 the single-pixel speck keeps its own palette
    // entry; at 2 it merges into the surrounding red.
    ReducedImage kept = reduce_colors(img, 8, 1);
    EXPECT_EQ(kept.palette.size(), 2u);
    ReducedImage merged = reduce_colors(img, 8, 2);
    ASSERT_EQ(merged.palette, (std::vector<Rgb>{{200, 40, 40}}));
    for (uint32_t x = 5; x < 10; ++x) {
        const uint8_t* p = merged.image.at(x, 3);
        // Transparent pixels come out as all zeros, and their red value 9 never reaches the
        // palette.
        EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}),
                  (std::array<uint8_t, 4>{0, 0, 0, 0}));
    }
    EXPECT_EQ(merged.image.at(2, 2)[1], 40);
    EXPECT_EQ(merged.image.at(0, 0)[3], 255);

    RgbaImage broken = img;
    // A buffer of 17 bytes cannot hold 10 × 6 pixels, so the image is returned as is with an empty
    // palette.
    broken.pixels.resize(17);
    ReducedImage unchanged = reduce_colors(broken, 8, 2);
    EXPECT_EQ(unchanged.image, broken);
    EXPECT_TRUE(unchanged.palette.empty());
}

TEST(FlatShapes, MinimumZone) {
    struct Case {
        uint32_t w, h;
        float strength;
        uint32_t zone;
    };
    const Case cases[] = {
        {1000, 800, 50.0f, 1640},  {1000, 800, 0.0f, 40},
        {1000, 800, 100.0f, 3240}, {10, 10, 0.0f, 4},  // never below 4
        {0, 0, 50.0f, 4},          {4294967295u, 4294967295u, 100.0f, 4294967295u},  // saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flat_shapes_min_zone(c.w, c.h, c.strength), c.zone)
            << c.w << "x" << c.h << " at " << c.strength;
    }
}

TEST(FlatShapes, ReducesTheSmoothedPicture) {
    RgbaImage img = RgbaImage::filled(30, 20, 250, 250, 250, 255);
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 15; ++x) {
            img.at(x, y)[0] = uint8_t(20 + (x * 7 + y * 3) % 5);  // slight noise
            img.at(x, y)[1] = 60;
            img.at(x, y)[2] = 160;
        }
    }
    // The noisy left half and the near-white right half should smooth into exactly two colours
    // while keeping the full size and opacity.
    ReducedImage r = flat_shapes(img, 4, 50.0f);
    EXPECT_EQ(r.palette.size(), 2u);
    EXPECT_EQ(r.image.width, 30u);
    EXPECT_EQ(r.image.at(29, 19)[3], 255);
}

}  // namespace
}  // namespace pelorin
