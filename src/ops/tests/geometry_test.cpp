/*
 * Tests the geometric operations on RGBA images. Free-angle rotation is checked for output sizes,
 * crop mode, alpha handling, turn direction and thread-count independence. Quarter turns and
 * mirrors are checked as pixel permutations, crops for clamped rectangles, and trimming for nearly
 * transparent borders. Most tests use numbered, whose pixels encode their own coordinates, so a
 * moved pixel shows where it came from.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "src/ops/geometry.h"
#include "src/ops/parallel.h"

namespace pelorin {
namespace {

// Every pixel distinct: (x, y, x ^ y, 200 + x).
RgbaImage numbered(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.at(x, y);
            // x and y are stored as bytes, so the encoding is unique only for sides up to 256;
            // alpha 200 + x wraps past 255.
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x ^ y);
            p[3] = static_cast<uint8_t>(200 + x);
        }
    }
    return img;
}

TEST(RotateByAngle, OutputSizesFollowSinglePrecision) {
    struct Case {
        uint32_t w, h;
        bool expand;
        float degrees;
        uint32_t want_w, want_h;
    };
    // In crop mode the sides shrink to fit inside the rotated frame, so a 100 × 100 square at ±45°
    // keeps 70 × 70. With expand the frame grows to hold the whole rotated picture, and the 180°
    // case likewise grows each side by one.
    const Case cases[] = {
        {200, 100, true, 90.0f, 101, 200},  // cos(90°) in floats lifts 100 above 100
        {100, 100, false, 45.0f, 70, 70},  {100, 100, false, -45.0f, 70, 70},
        {300, 100, false, 10.0f, 199, 66},  // k = 1 / (cos + 3·sin) ≈ 0.664
        {100, 50, true, 180.0f, 101, 51},
    };
    for (const Case& c : cases) {
        const RgbaImage out =
            rotate_by_angle(RgbaImage::filled(c.w, c.h, 1, 2, 3, 255), c.expand, c.degrees);
        EXPECT_EQ(out.width, c.want_w) << c.w << "x" << c.h << " " << c.degrees;
        EXPECT_EQ(out.height, c.want_h) << c.w << "x" << c.h << " " << c.degrees;
        EXPECT_TRUE(out.valid());
    }
}

TEST(RotateByAngle, TinyAngleIsACopy) {
    const RgbaImage img = numbered(13, 7);
    // Angles this close to zero count as no rotation and return an exact copy in both modes.
    EXPECT_EQ(rotate_by_angle(img, true, 0.005f), img);
    EXPECT_EQ(rotate_by_angle(img, false, -0.005f), img);
}

TEST(RotateByAngle, CropModeLeavesNoEmptyCorners) {
    // A 45° crop of an opaque square must keep every output pixel fully opaque, so no sampled
    // point falls outside the source.
    const RgbaImage out = rotate_by_angle(RgbaImage::filled(100, 100, 9, 9, 9, 255), false, 45.0f);
    for (size_t i = 3; i < out.pixels.size(); i += 4) {
        ASSERT_EQ(out.pixels[i], 255) << i / 4;
    }
}

TEST(RotateByAngle, TransparentNeighboursNeverDarkenAndTurnIsClockwise) {
    // White opaque block in the top-left quarter of a transparent black picture.
    RgbaImage img = RgbaImage::filled(20, 20);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = p[1] = p[2] = p[3] = 255;
        }
    }
    const RgbaImage out = rotate_by_angle(img, true, 90.0f);
    uint64_t right_alpha = 0, left_alpha = 0;
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint8_t* p = out.at(x, y);
            if (p[3] == 0) {
                // Fully transparent output pixels must be all zeros and visible ones pure white,
                // so interpolation weights colour by alpha.
                EXPECT_EQ(p[0] + p[1] + p[2], 0);
                continue;
            }
            ASSERT_EQ(p[0], 255);
            ASSERT_EQ(p[1], 255);
            ASSERT_EQ(p[2], 255);
            (x < out.width / 2 ? left_alpha : right_alpha) += p[3];
            EXPECT_LT(y, out.height / 2);  // a quarter turn clockwise keeps it on top
        }
    }
    // The block starts at the top-left; after a clockwise quarter turn all of its alpha lies in
    // the right half.
    EXPECT_GT(right_alpha, 0u);
    EXPECT_EQ(left_alpha, 0u);
}

TEST(RotateByAngle, SameBitsForAnyThreadCount) {
    const RgbaImage img = numbered(97, 61);
    // The last argument is the thread count, and the results must be bit-identical for 1, 2 and 8.
    const RgbaImage one = rotate_by_angle_threads(img, true, 17.5f, 1);
    EXPECT_EQ(rotate_by_angle_threads(img, true, 17.5f, 2), one);
    EXPECT_EQ(rotate_by_angle_threads(img, true, 17.5f, 8), one);
}

TEST(QuarterTurnsAndMirrors, ArePixelPermutations) {
    const RgbaImage img = numbered(3, 2);
    auto px = [](const RgbaImage& im, uint32_t x, uint32_t y) {
        const uint8_t* p = im.at(x, y);
        return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    const RgbaImage r90 = rotate90(img);
    ASSERT_EQ(r90.width, 2u);
    ASSERT_EQ(r90.height, 3u);
    // rotate90 turns clockwise, so the 3 × 2 picture becomes 2 × 3 and its top-left pixel lands at
    // the top-right.
    EXPECT_EQ(px(r90, 1, 0), px(img, 0, 0));  // top-left goes to top-right
    EXPECT_EQ(px(r90, 0, 2), px(img, 2, 1));
    const RgbaImage r270 = rotate270(img);
    EXPECT_EQ(px(r270, 0, 2), px(img, 0, 0));  // top-left goes to bottom-left
    EXPECT_EQ(rotate270(r90), img);
    EXPECT_EQ(rotate90(rotate90(img)), rotate180(img));
    EXPECT_EQ(px(rotate180(img), 0, 0), px(img, 2, 1));
    EXPECT_EQ(px(flip_horizontal(img), 0, 1), px(img, 2, 1));
    EXPECT_EQ(px(flip_vertical(img), 2, 0), px(img, 2, 1));
    EXPECT_EQ(flip_horizontal(flip_horizontal(img)), img);
    EXPECT_EQ(flip_vertical(flip_horizontal(img)), rotate180(img));
}

TEST(CropImage, ClampsIntoTheImage) {
    const RgbaImage img = numbered(100, 50);
    struct Case {
        uint32_t x, y, w, h;
        uint32_t want_x, want_y, want_w, want_h;
    };
    // Origins past the edge clamp to the last row or column, a zero side becomes 1, and sizes are
    // cut to what remains. UINT32_MAX gives the whole picture.
    const Case cases[] = {
        {5000, 0, 10, 10, 99, 0, 1, 10},  // beyond the right edge: the last column
        {10, 20, 0, 0, 10, 20, 1, 1},     // 0 asks for 1
        {90, 45, 50, 50, 90, 45, 10, 5},  // cut at the edges
        {0, 0, UINT32_MAX, UINT32_MAX, 0, 0, 100, 50},
    };
    for (const Case& c : cases) {
        const RgbaImage out = crop_image(img, c.x, c.y, c.w, c.h);
        ASSERT_EQ(out.width, c.want_w);
        ASSERT_EQ(out.height, c.want_h);
        EXPECT_EQ(out.at(0, 0)[0], c.want_x);
        EXPECT_EQ(out.at(0, 0)[1], c.want_y);
        // Red holds x, so the crop's bottom-right red must equal its first column plus its width
        // minus 1.
        EXPECT_EQ(out.at(out.width - 1, out.height - 1)[0], c.want_x + c.want_w - 1);
    }
}

TEST(TrimTransparent, KeepsAlphaNineAndDropsAlphaEight) {
    RgbaImage img = RgbaImage::filled(10, 8, 0, 0, 0, 8);
    img.at(2, 3)[3] = 9;
    img.at(6, 5)[3] = 200;
    const RgbaImage out = trim_transparent(img);
    // Pixels with alpha above 8 count as visible, so the box from (2, 3) to (6, 5) is 5 × 3.
    EXPECT_EQ(out.width, 5u);
    EXPECT_EQ(out.height, 3u);
    EXPECT_EQ(out.at(0, 0)[3], 9);
    // Nothing visible: unchanged.
    const RgbaImage faint = RgbaImage::filled(4, 4, 1, 2, 3, 8);
    EXPECT_EQ(trim_transparent(faint), faint);
}

}  // namespace
}  // namespace pelorin
