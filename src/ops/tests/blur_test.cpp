/*
 * Tests the Gaussian blur and the unsharp mask: kernel sizes, symmetry, alpha-weighted colour,
 * flat images and independence from the thread count. It also checks exact agreement with
 * reference versions built here. reference_blur folds the kernel at the edges into per-axis tap
 * tables for filter_separable, and reference_unsharp sharpens from that blur. The fast paths are
 * compared with both over several sizes and sigmas.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/ops/blur.h"
#include "src/ops/resample.h"

namespace pelorin {
namespace {

TEST(GaussianBlur, KernelSizes) {
    // Every size in the table is odd, none is below 3, and a huge sigma is capped at 8191.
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
    // The dot's own alpha drops as it spreads, and pixels at equal distances to the left, right
    // and above get the same alpha.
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
        // Seeded linear congruential noise, taking the top byte of each step, gives reproducible
        // pseudo-random bytes.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    const RgbaImage one = gaussian_blur(img, 2.5f, 1);
    EXPECT_EQ(gaussian_blur(img, 2.5f, 2), one);
    EXPECT_EQ(gaussian_blur(img, 2.5f, 8), one);
}

// The blur as first written: the general resampler with a folded tap table
// per output pixel.
RgbaImage reference_blur(const RgbaImage& image, float sigma) {
    const uint32_t size = gaussian_kernel_size(sigma);
    // The kernel has an odd count of entries from -radius to +radius, normalised below so they sum
    // to 1.
    const int64_t radius = size / 2;
    std::vector<float> kernel(size);
    float sum = 0.0f;
    for (int64_t k = -radius; k <= radius; ++k) {
        const float x = static_cast<float>(k);
        kernel[size_t(k + radius)] = std::exp(-(x * x) / (2.0f * sigma * sigma));
        sum += kernel[size_t(k + radius)];
    }
    for (float& v : kernel) {
        v /= sum;
    }
    auto taps = [&](uint32_t n) {
        AxisTaps t;
        // A window never spans more than n pixels, so each output's weight row needs only
        // min(size, n) slots.
        t.stride = static_cast<uint32_t>(std::min<int64_t>(size, n));
        t.first.resize(n);
        t.count.resize(n);
        t.weights.assign(size_t{n} * t.stride, 0.0f);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t lo = std::max<int64_t>(0, i - radius);
            const int64_t hi = std::min<int64_t>(n - 1, i + radius);
            for (int64_t k = -radius; k <= radius; ++k) {
                // Taps that fall outside the image are clamped to the nearest edge pixel, and
                // their weight is added there. For n = 5, size 5 and i = 0, lo is 0 and hi is 2,
                // so slot 0 gets the kernel's first three weights.
                t.weights[size_t(i) * t.stride + size_t(std::clamp(i + k, lo, hi) - lo)] +=
                    kernel[size_t(k + radius)];
            }
            t.first[size_t(i)] = uint32_t(lo);
            t.count[size_t(i)] = uint32_t(hi - lo + 1);
        }
        return t;
    };
    return filter_separable(image, taps(image.width), taps(image.height), 1);
}

RgbaImage reference_unsharp(const RgbaImage& image, float sigma, int threshold) {
    const RgbaImage blurred = reference_blur(image, sigma);
    RgbaImage out = image;
    // Only the colour channels are sharpened, and alpha is copied. Each channel becomes v + (v −
    // blur), clamped to 0–255, but only when that difference exceeds the threshold.
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            const int v = image.pixels[i + c];
            const int diff = v - blurred.pixels[i + c];
            if (std::abs(diff) > threshold) {
                out.pixels[i + c] = static_cast<uint8_t>(std::clamp(v + diff, 0, 255));
            }
        }
    }
    return out;
}

int largest_difference(const RgbaImage& a, const RgbaImage& b) {
    int most = 0;
    // Returns the largest per-byte gap over a's buffer; both images are expected to have the same
    // size.
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        most = std::max(most, std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
    }
    return most;
}

// The fast blur keeps the sums in the same order, so it matches the first
// one exactly (within one level is the promise), also near the edges and on
// pictures narrower or shorter than the kernel.
TEST(GaussianBlur, MatchesTheResamplerBlur) {
    uint32_t seed = 7;
    auto noise = [&](uint32_t w, uint32_t h, bool translucent) {
        RgbaImage img = RgbaImage::filled(w, h);
        for (size_t i = 0; i < img.pixels.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            img.pixels[i] = static_cast<uint8_t>(seed >> 24);
            if (i % 4 == 3 && !translucent) {
                img.pixels[i] = 255;
            }
        }
        return img;
    };
    for (const RgbaImage& img :
         {noise(61, 47, true), noise(64, 33, false), noise(5, 40, true), noise(41, 3, false)}) {
        for (float sigma : {0.5f, 2.0f, 3.7f, 8.0f}) {
            const RgbaImage blurred = gaussian_blur(img, sigma, 3);
            EXPECT_EQ(largest_difference(blurred, reference_blur(img, sigma)), 0)
                << img.width << " × " << img.height << ", σ " << sigma;
            // The blur must carry the srgb flag over from its input.
            EXPECT_EQ(blurred.srgb, img.srgb);
            const RgbaImage sharp = unsharp_mask(img, sigma, 4, 2);
            EXPECT_EQ(largest_difference(sharp, reference_unsharp(img, sigma, 4)), 0)
                << img.width << " × " << img.height << ", σ " << sigma;
        }
    }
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
    // Threshold 3 leaves the faint step untouched and sharpens only the strong one, whose alpha
    // must stay 255.
    const RgbaImage out = unsharp_mask(img, 1.0f, 3);
    EXPECT_EQ(out.at(9, 0)[0], 100);  // faint step: differences of at most 2
    EXPECT_EQ(out.at(10, 0)[0], 104);
    EXPECT_LT(out.at(19, 0)[1], 100);  // strong step overshoots on both sides
    EXPECT_GT(out.at(20, 0)[1], 200);
    EXPECT_EQ(out.at(20, 0)[3], 255);
}

}  // namespace
}  // namespace pelorin
