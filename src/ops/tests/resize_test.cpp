/*
 * Tests resize_image and preview_image by their results. Output sides are clamped, and flat
 * colours and same-size copies come back unchanged. Transparent pixels lend no colour, and the
 * filter switches from Lanczos3 to an area average only when both axes shrink more than threefold.
 * Bits do not depend on the thread count. busy_image supplies one deterministic picture whose
 * gradient, hard edge, noise and varied alpha make filter differences show.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "src/ops/geometry.h"
#include "src/ops/parallel.h"
#include "src/ops/resample.h"

namespace pelorin {
namespace {

// A deterministic, busy picture: gradients, a hard edge, noise and partial alpha.
RgbaImage busy_image(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The fixed seed and step give the same noise on every run, so whole results can be
            // compared bit for bit across calls.
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = img.at(x, y);
            p[0] = static_cast<uint8_t>(x * 255 / w);
            // The hard edge sits at x = w / 2, jumping from 20 to 230.
            p[1] = static_cast<uint8_t>(x > w / 2 ? 230 : 20);
            p[2] = static_cast<uint8_t>(seed >> 24);
            // Rows 0, 7, 14 … are fully transparent; the others rise from 128, e.g. h = 21, y = 20
            // gives 128 + 120 = 248.
            p[3] = static_cast<uint8_t>(y % 7 == 0 ? 0 : 128 + (y * 127 / h));
        }
    }
    return img;
}

TEST(ResizeImage, SidesAreLimited) {
    const RgbaImage img = RgbaImage::filled(4, 4, 10, 20, 30, 255);
    struct Case {
        uint32_t w, h, want_w, want_h;
    };
    // 0 × 0 is raised to 1 × 1, a 40000-wide request is held to 30000, and an in-range size is
    // kept.
    for (const Case& c : {Case{0, 0, 1, 1}, Case{40000, 10, 30000, 10}, Case{4, 4, 4, 4}}) {
        const RgbaImage out = resize_image(img, c.w, c.h);
        EXPECT_EQ(out.width, c.want_w);
        EXPECT_EQ(out.height, c.want_h);
        EXPECT_TRUE(out.valid());
    }
    // A flat opaque colour stays that colour whatever the filter.
    for (auto [w, h] : {std::pair{1u, 1u}, std::pair{9u, 3u}, std::pair{300u, 2u}}) {
        const RgbaImage out = resize_image(img, w, h);
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            // ASSERT stops at the first wrong pixel instead of reporting every one of a 300 × 2
            // result.
            ASSERT_EQ(out.pixels[i], 10);
            ASSERT_EQ(out.pixels[i + 1], 20);
            ASSERT_EQ(out.pixels[i + 2], 30);
            ASSERT_EQ(out.pixels[i + 3], 255);
        }
    }
}

TEST(ResizeImage, SameSizeIsAnExactCopy) {
    const RgbaImage img = busy_image(37, 21);
    EXPECT_EQ(resize_image(img, 37, 21), img);
}

TEST(ResizeImage, TransparentPixelsDoNotBleedColour) {
    // Left half opaque red, right half transparent black: every visible pixel of
    // the result must stay pure red, only its alpha fades at the edge.
    RgbaImage img = RgbaImage::filled(40, 40);
    for (uint32_t y = 0; y < 40; ++y) {
        for (uint32_t x = 0; x < 20; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = 255;
            p[3] = 255;
        }
    }
    // 40 → 17 reduces by about 2.35 (Lanczos), 40 → 13 by just over 3 on both axes (area average,
    // 39 < 40), and 93 × 40 enlarges, so all three paths are checked.
    for (auto [w, h] : {std::pair{17u, 17u}, std::pair{13u, 13u}, std::pair{93u, 40u}}) {
        const RgbaImage out = resize_image(img, w, h);
        bool saw_partial = false;
        for (uint32_t y = 0; y < out.height; ++y) {
            for (uint32_t x = 0; x < out.width; ++x) {
                const uint8_t* p = out.at(x, y);
                // A fully transparent pixel's colour is not looked at.
                if (p[3] == 0) {
                    continue;
                }
                // At least one partly transparent pixel proves the edge was blended, not snapped.
                saw_partial = saw_partial || p[3] < 250;
                ASSERT_EQ(p[0], 255) << w << " " << x << "," << y;
                ASSERT_EQ(p[1], 0);
                ASSERT_EQ(p[2], 0);
            }
        }
        EXPECT_TRUE(saw_partial) << w;
    }
}

TEST(ResizeImage, BoxFilterAveragesCoveredArea) {
    // 6 × 6 → 2 × 2 is a reduction by 3 exactly (Lanczos); 8 × 8 → 2 × 2 takes the
    // area average, so each output pixel is the mean of its 4 × 4 block.
    RgbaImage img = RgbaImage::filled(8, 8, 0, 0, 0, 255);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            img.at(x, y)[0] = static_cast<uint8_t>((x < 4 ? 10 : 200) + (y < 4 ? 0 : 40));
            img.at(x, y)[1] = static_cast<uint8_t>(x % 2 == 0 ? 0 : 100);
        }
    }
    // 2 · 3 = 6 < 8 on both axes, so this takes the area average: red 10, 200, 10 + 40 = 50 and
    // 200 + 40 = 240 per block, green the mean of alternating 0 and 100.
    const RgbaImage out = resize_image(img, 2, 2);
    EXPECT_EQ(out.at(0, 0)[0], 10);
    EXPECT_EQ(out.at(1, 0)[0], 200);
    EXPECT_EQ(out.at(0, 1)[0], 50);
    EXPECT_EQ(out.at(1, 1)[0], 240);
    EXPECT_EQ(out.at(1, 1)[1], 50);
}

TEST(ResizeImage, AreaAverageOnlyWhenBothSidesShrinkMoreThanThreeTimes) {
    const RgbaImage img = busy_image(30, 30);
    struct Case {
        uint32_t w, h;
        ResampleFilter filter;
    };
    const Case cases[] = {
        {9, 9, ResampleFilter::Box},         // 27 < 30 on both axes
        {10, 10, ResampleFilter::Lanczos3},  // 30 is not less than 30
        {9, 10, ResampleFilter::Lanczos3},
        {1, 1, ResampleFilter::Box},
    };
    for (const Case& c : cases) {
        // The choice is checked by comparing with resample_image called with the expected filter.
        EXPECT_EQ(resize_image(img, c.w, c.h), resample_image(img, c.w, c.h, c.filter)) << c.w;
    }
    // The two filters do differ on this picture.
    EXPECT_NE(resample_image(img, 9, 9, ResampleFilter::Box),
              resample_image(img, 9, 9, ResampleFilter::Lanczos3));
}

TEST(ResizeImage, LanczosKeepsAnImpulseCentredAndSymmetric) {
    // Upscaling a centred bright pixel gives a mirror-symmetric result with
    // the first negative lobe clipped at 0.
    RgbaImage img = RgbaImage::filled(5, 1, 0, 0, 0, 255);
    img.at(2, 0)[0] = 200;
    // A fivefold enlargement; output pixel 12 is the middle, as pixel 2 is of the source.
    const RgbaImage out = resize_image(img, 25, 1);
    for (uint32_t x = 0; x < 25; ++x) {
        // Pixels x and 24 − x mirror each other about the centre.
        EXPECT_EQ(out.at(x, 0)[0], out.at(24 - x, 0)[0]) << x;
    }
    EXPECT_EQ(out.at(12, 0)[0], 200);
    EXPECT_EQ(out.at(4, 0)[0], 0);
    EXPECT_GT(out.at(10, 0)[0], 100);
}

TEST(ResizeImage, SameBitsForAnyThreadCount) {
    struct Case {
        uint32_t from_w, from_h, w, h;
    };
    // 1000 → 333 shrinks width past three times (999 < 1000) but not height (750 ≥ 700), so it
    // stays Lanczos; 50 × 40 shrinks both (150 < 1000, 120 < 700).
    const Case cases[] = {
        {301, 257, 1000, 700},  // Lanczos, enlarging
        {1000, 700, 333, 250},  // Lanczos, reducing
        {1000, 700, 50, 40},    // area average
    };
    for (const Case& c : cases) {
        const RgbaImage img = busy_image(c.from_w, c.from_h);
        const RgbaImage one = resize_image_threads(img, c.w, c.h, 1);
        // Two and eight threads must give exactly the one-thread bytes.
        EXPECT_EQ(resize_image_threads(img, c.w, c.h, 2), one) << c.w;
        EXPECT_EQ(resize_image_threads(img, c.w, c.h, 8), one) << c.w;
    }
}

TEST(PreviewImage, LongerSideCappedAt1400) {
    // 2800 × 1000 halves to 1400 × 500.
    EXPECT_EQ(preview_image(RgbaImage::filled(2800, 1000)).width, 1400u);
    EXPECT_EQ(preview_image(RgbaImage::filled(2800, 1000)).height, 500u);
    // 7 × 3000 scales by 1400 / 3000, so width 7 becomes 3.
    const RgbaImage tall = preview_image(RgbaImage::filled(7, 3000));
    EXPECT_EQ(tall.height, 1400u);
    EXPECT_EQ(tall.width, 3u);
    const RgbaImage small = busy_image(1400, 3);
    // A longer side already at 1400 is left alone: the result equals the input.
    EXPECT_EQ(preview_image(small), small);
}

}  // namespace
}  // namespace pelorin
