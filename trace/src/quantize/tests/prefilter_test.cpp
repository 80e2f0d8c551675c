#include "trace/src/quantize/prefilter.h"

#include <gtest/gtest.h>

#include <random>

namespace trace {
namespace {

RgbaImage noisy(uint32_t w, uint32_t h, uint32_t seed) {
    RgbaImage img = RgbaImage::filled(w, h);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            img.pixels[i + c] = uint8_t(rng() & 0xFF);
        }
        img.pixels[i + 3] = (rng() % 8 == 0) ? 0 : 255;  // some transparent holes
    }
    return img;
}

TEST(Prefilter, SameBytesForAnyThreadCount) {
    RgbaImage img = noisy(37, 29, 7);
    RgbaImage one = prefilter_image(img, 1);
    EXPECT_NE(one, img);
    for (size_t threads : {size_t(2), size_t(8), SIZE_MAX}) {
        EXPECT_EQ(prefilter_image(img, threads), one) << threads;
    }
    // transparent pixels are copied as they were
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        if (img.pixels[i + 3] < 128) {
            ASSERT_EQ(one.pixels[i], img.pixels[i]);
            ASSERT_EQ(one.pixels[i + 2], img.pixels[i + 2]);
        }
    }
}

TEST(Prefilter, BandsGiveTheWholePicturesPasses) {
    // One band as tall as the picture is six plain whole-picture passes;
    // bands of any height, on any number of workers, must give its bytes,
    // also where a band is shorter than the rows its passes reach into.
    for (uint32_t height : {1u, 2u, 5u, 31u, 70u}) {
        RgbaImage img = noisy(23, height, height);
        RgbaImage whole = prefilter_image(img, 1, height);
        for (size_t band_rows : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(32)}) {
            for (size_t threads : {size_t(1), size_t(3), size_t(8)}) {
                EXPECT_EQ(prefilter_image(img, threads, band_rows), whole)
                    << height << " rows, bands of " << band_rows << ", " << threads << " workers";
            }
        }
    }
}

TEST(Prefilter, UnchangedPictures) {
    // A transparent neighbour takes no part: the pixel stays as it was.
    RgbaImage hole = RgbaImage::filled(2, 1, 0, 0, 0, 255);
    hole.pixels[4] = 200;
    hole.pixels[7] = 0;
    EXPECT_EQ(prefilter_image(hole), hole);

    RgbaImage flat = RgbaImage::filled(9, 7, 10, 200, 30, 255);
    EXPECT_EQ(prefilter_image(flat), flat);

    RgbaImage broken = flat;
    broken.pixels.pop_back();
    EXPECT_EQ(prefilter_image(broken), broken);
}

TEST(Prefilter, WeightsOfTwoNeighbours) {
    // A 2 × 1 picture has no vertical neighbours, so it sees three horizontal
    // passes; the first one weighs the two pixels (20 apart) 0.25 each,
    // giving 4 and 16.
    RgbaImage two = RgbaImage::filled(2, 1, 0, 0, 0, 255);
    two.pixels[4] = 20;
    double a = 0, b = 20;
    for (int pass = 0; pass < 3; ++pass) {
        double d = b - a;
        double f = 1.0 + d * d / 400.0;
        double wt = 1.0 / (f * f);
        double na = std::floor((a + wt * b) / (1 + wt) + 0.5);
        double nb = std::floor((b + wt * a) / (1 + wt) + 0.5);
        a = na;
        b = nb;
    }
    RgbaImage out = prefilter_image(two);
    EXPECT_EQ(out.pixels[0], uint8_t(a));
    EXPECT_EQ(out.pixels[4], uint8_t(b));
}

TEST(NeedsPrefilter, Decision) {
    EXPECT_FALSE(needs_prefilter(RgbaImage::filled(8, 8, 50, 60, 70, 255)));  // one colour
    EXPECT_FALSE(needs_prefilter(RgbaImage::filled(8, 8, 50, 60, 70, 0)));    // nothing opaque
    RgbaImage photo = noisy(64, 64, 3);
    for (size_t i = 3; i < photo.pixels.size(); i += 4) {
        photo.pixels[i] = 255;
    }
    EXPECT_TRUE(needs_prefilter(photo));
    // Few flat colours: eight boxes explain them exactly.
    RgbaImage flat = RgbaImage::filled(16, 16, 0, 0, 0, 255);
    for (size_t i = 0; i < flat.pixels.size(); i += 4) {
        flat.pixels[i] = uint8_t((i / 4 % 4) * 80);
    }
    EXPECT_FALSE(needs_prefilter(flat));
    EXPECT_EQ(reduction_error({}, 8), 0.0);
}

}  // namespace
}  // namespace trace
