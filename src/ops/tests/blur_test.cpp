#include <gtest/gtest.h>

#include <cstdint>

#include "src/ops/blur.h"

namespace pelorin {
namespace {

TEST(GaussianBlur, KernelSizes) {
    const std::pair<float, uint32_t> cases[] = {{0.1f, 3},  {0.5f, 3},    {1.0f, 5},
                                                {2.0f, 11}, {20.0f, 131}, {1e30f, 8191}};
    for (const auto& [sigma, size] : cases) {
        EXPECT_EQ(gaussian_kernel_size(sigma), size) << sigma;
    }
}

TEST(GaussianBlur, SpreadsEvenlyWithoutBleedingTransparentColour) {
    // A white opaque dot on transparent red: the halo must stay white.
    RgbaImage img = RgbaImage::filled(9, 9, 255, 0, 0, 0);
    uint8_t* dot = img.at(4, 4);
    dot[0] = dot[1] = dot[2] = dot[3] = 255;
    const RgbaImage out = gaussian_blur(img, 1.0f);
    EXPECT_LT(out.at(4, 4)[3], 255);
    EXPECT_EQ(out.at(3, 4)[3], out.at(5, 4)[3]);
    EXPECT_EQ(out.at(4, 3)[3], out.at(3, 4)[3]);
    for (uint32_t y = 0; y < 9; ++y) {
        for (uint32_t x = 0; x < 9; ++x) {
            const uint8_t* p = out.at(x, y);
            if (p[3] > 0) {
                ASSERT_EQ(p[0], 255);
                ASSERT_EQ(p[1], 255);
                ASSERT_EQ(p[2], 255);
            }
        }
    }
    // Flat pictures stay flat, edges included.
    const RgbaImage flat = RgbaImage::filled(7, 3, 10, 20, 30, 40);
    EXPECT_EQ(gaussian_blur(flat, 3.0f), flat);
    EXPECT_EQ(gaussian_blur(img, 0.0f), img);
}

TEST(GaussianBlur, SameBitsForAnyThreadCount) {
    RgbaImage img = RgbaImage::filled(123, 211);
    uint32_t seed = 99;
    for (uint8_t& b : img.pixels) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    const RgbaImage one = gaussian_blur(img, 2.5f, 1);
    EXPECT_EQ(gaussian_blur(img, 2.5f, 2), one);
    EXPECT_EQ(gaussian_blur(img, 2.5f, 8), one);
}

TEST(UnsharpMask, OnlyDifferencesAboveTheThreshold) {
    // A faint step (4 levels) and a strong one (100 levels).
    RgbaImage img = RgbaImage::filled(30, 1, 100, 100, 100, 255);
    for (uint32_t x = 10; x < 20; ++x) {
        img.at(x, 0)[0] = 104;
    }
    for (uint32_t x = 20; x < 30; ++x) {
        img.at(x, 0)[1] = 200;
    }
    const RgbaImage out = unsharp_mask(img, 1.0f, 3);
    EXPECT_EQ(out.at(9, 0)[0], 100);  // faint step: differences of at most 2
    EXPECT_EQ(out.at(10, 0)[0], 104);
    EXPECT_LT(out.at(19, 0)[1], 100);  // strong step overshoots on both sides
    EXPECT_GT(out.at(20, 0)[1], 200);
    EXPECT_EQ(out.at(20, 0)[3], 255);
}

}  // namespace
}  // namespace pelorin
