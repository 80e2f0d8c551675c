/*
 * Tests apply_retouch's tone, colour, effect and detail steps against exact pixel values, plus
 * integral_box_mean's clipped windows and smooth_regions' edge-keeping smoothing. Small helpers
 * build a grey ramp or a single pixel and read a pixel back as four ints, so expectations are
 * plain arrays. The calls pass 128, 0, 0, 0 after the effect for neutral settings; the detail test
 * shows the fourth argument sharpening and the fifth blurring.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "src/ops/retouch.h"

namespace pelorin {
namespace {

// 256 × 1 ramp of grey levels (v, v, v) with alpha 200 − v % 50.
RgbaImage grey_ramp() {
    RgbaImage img = RgbaImage::filled(256, 1);
    for (uint32_t v = 0; v < 256; ++v) {
        uint8_t* p = img.at(v, 0);
        p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
        // Alpha runs 151 … 200, so tests can tell it was kept rather than reset.
        p[3] = static_cast<uint8_t>(200 - v % 50);
    }
    return img;
}

RgbaImage one_pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return RgbaImage::filled(1, 1, r, g, b, a);
}

// ints rather than bytes make failures print numbers.
std::array<int, 4> px(const RgbaImage& img, uint32_t x = 0) {
    const uint8_t* p = img.at(x, 0);
    return {p[0], p[1], p[2], p[3]};
}

TEST(ApplyRetouch, NeutralSettingsKeepEveryByte) {
    RgbaImage img = grey_ramp();
    // Unequal channels check that neutral settings do not mix channels.
    img.at(3, 0)[0] = 250;
    img.at(9, 0)[2] = 1;
    EXPECT_EQ(apply_retouch(img, Regola{}, EFFECT_NONE, 128, 0, 0, 0), img);
    // An unknown effect value does nothing either.
    EXPECT_EQ(apply_retouch(img, Regola{}, 9, 128, 0, 0, 0), img);
}

TEST(ApplyRetouch, BrightnessFollowsTheFormulaOnTies) {
    // y = v / 255 + 0.5 lands exactly on a half for every v; halves go up, so
    // 127 gives 255 (254.5 rounded away from zero).
    Regola r;
    // v = 0 gives 0.5 · 255 = 127.5 → 128; v = 128 gives 255.5, held at 255.
    r.luminosita = 100;
    const RgbaImage out = apply_retouch(grey_ramp(), r, EFFECT_NONE, 128, 0, 0, 0);
    const int want[][2] = {{0, 128}, {1, 129}, {126, 254}, {127, 255}, {128, 255}, {255, 255}};
    for (const auto& [v, w] : want) {
        EXPECT_EQ(px(out, uint32_t(v))[0], w) << v;
        EXPECT_EQ(px(out, uint32_t(v))[3], 200 - v % 50);  // alpha kept
    }
}

TEST(ApplyRetouch, ToneSaturationAndTint) {
    struct Case {
        Regola regola;
        RgbaImage in;
        std::array<int, 4> want;
    };
    Regola flat, grey, warm, shadows, dark;
    // Contrast −100 sends every channel to 128 whatever its value; alpha 7 is kept.
    flat.contrasto = -100;
    grey.saturazione = -100;
    // Tint +100 adds 30 to red and takes 30 from blue: 100 → 130 and 70, while 240 + 30 and 20 −
    // 30 are held at 255 and 0.
    warm.tinta = 100;
    shadows.ombre = 100;
    dark.ombre = -50;
    const Case cases[] = {
        {flat, one_pixel(10, 200, 90, 7), {128, 128, 128, 7}},
        // Y = 0.299·200 + 0.587·100 + 0.114·50 = 124.2
        {grey, one_pixel(200, 100, 50), {124, 124, 124, 255}},
        {warm, one_pixel(100, 100, 100), {130, 100, 70, 255}},
        {warm, one_pixel(240, 0, 20), {255, 0, 0, 255}},
        // γ = 1 / 2.2: (64 / 255)^(1/2.2) · 255 ≈ 136.4
        {shadows, one_pixel(64, 0, 255), {136, 0, 255, 255}},
        // γ = 1.6: (128 / 255)^1.6 · 255 ≈ 84.7
        {dark, one_pixel(128, 128, 128), {85, 85, 85, 255}},
    };
    for (const Case& c : cases) {
        // regola_text prints the settings of a failing case.
        EXPECT_EQ(px(apply_retouch(c.in, c.regola, EFFECT_NONE, 128, 0, 0, 0)), c.want)
            << regola_text(c.regola);
    }
}

TEST(ApplyRetouch, Effects) {
    struct Case {
        uint8_t effect;
        uint8_t threshold;
        RgbaImage in;
        std::array<int, 4> want;
    };
    // Black and white uses the same luma as saturation −100; 128 against threshold 128 turns white
    // and 127 black, so the threshold itself counts as light.
    const Case cases[] = {
        {EFFECT_BLACK_WHITE, 0, one_pixel(200, 100, 50, 9), {124, 124, 124, 9}},
        // sepia of (100, 150, 200): 192.45, 171.4, 133.5 truncated
        {EFFECT_SEPIA, 0, one_pixel(100, 150, 200), {192, 171, 133, 255}},
        {EFFECT_SEPIA, 0, one_pixel(255, 255, 255), {255, 255, 238, 255}},
        {EFFECT_NEGATIVE, 0, one_pixel(0, 100, 255, 3), {255, 155, 0, 3}},
        {EFFECT_HARD_BLACK_WHITE, 128, one_pixel(128, 128, 128), {255, 255, 255, 255}},
        {EFFECT_HARD_BLACK_WHITE, 128, one_pixel(127, 127, 127), {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(px(apply_retouch(c.in, Regola{}, c.effect, c.threshold, 0, 0, 0)), c.want)
            << int{c.effect};
    }
}

TEST(ApplyRetouch, DetailStepsChangeOnlyWhatTheyShould) {
    // A vertical edge: blur softens it, sharpening steepens it; flat areas stay.
    RgbaImage img = RgbaImage::filled(20, 5, 60, 60, 60, 255);
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 10; x < 20; ++x) {
            img.at(x, y)[0] = img.at(x, y)[1] = img.at(x, y)[2] = 180;
        }
    }
    // A blur of 2 raises x = 9 and lowers x = 10 but leaves x = 0, nine pixels away, untouched.
    const RgbaImage blurred = apply_retouch(img, Regola{}, EFFECT_NONE, 128, 0, 2.0f, 0);
    EXPECT_GT(blurred.at(9, 2)[0], 60);
    EXPECT_LT(blurred.at(10, 2)[0], 180);
    EXPECT_EQ(blurred.at(0, 2)[0], 60);
    // Sharpening overshoots on both sides of the edge while the image's far columns stay flat.
    const RgbaImage sharp = apply_retouch(img, Regola{}, EFFECT_NONE, 128, 100, 0, 0);
    EXPECT_LT(sharp.at(9, 2)[0], 60);
    EXPECT_GT(sharp.at(10, 2)[0], 180);
    EXPECT_EQ(sharp.at(0, 2)[0], 60);
    EXPECT_EQ(sharp.at(19, 2)[0], 180);
}

TEST(IntegralBoxMean, WindowsShrinkAtTheBorders) {
    // 3 × 2 values, radius 1: every window is clipped to what exists.
    const std::vector<float> v = {1, 2, 3, 4, 5, 6};
    // Radius 1: the corner window holds 1, 2, 4, 5 → 3; the middle one all six → 21 / 6 = 3.5; the
    // other corner 2, 3, 5, 6 → 4.
    const std::vector<float> m = integral_box_mean(v, 3, 2, 1);
    const std::vector<float> want = {3.0f, 3.5f, 4.0f, 3.0f, 3.5f, 4.0f};
    EXPECT_EQ(m, want);
    EXPECT_EQ(integral_box_mean(v, 3, 2, 0), v);
    // A radius wider than the image gives every cell the mean of all six, 3.5.
    EXPECT_EQ(integral_box_mean(v, 3, 2, 1000), std::vector<float>(6, 3.5f));
    // 4 × 2 asks for 8 values where 6 are given.
    EXPECT_EQ(integral_box_mean(v, 4, 2, 1), v);  // wrong length: unchanged
}

TEST(SmoothRegions, FlattensNoiseAndKeepsEdges) {
    // Left half dark, right half light, both with ±6 noise.
    RgbaImage img = RgbaImage::filled(40, 20, 0, 0, 0, 255);
    uint32_t seed = 7;
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Noise lies in −6 … 6, 13 levels wide.
            const int noise = int((seed >> 16) % 13) - 6;
            const uint8_t v = static_cast<uint8_t>((x < 20 ? 50 : 200) + noise);
            img.at(x, y)[0] = img.at(x, y)[1] = img.at(x, y)[2] = v;
            img.at(x, y)[3] = static_cast<uint8_t>(100 + x);
        }
    }
    auto spread = [](const RgbaImage& im, uint32_t x0, uint32_t x1) {
        int lo = 255, hi = 0;
        for (uint32_t y = 0; y < im.height; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                lo = std::min<int>(lo, im.at(x, y)[0]);
                hi = std::max<int>(hi, im.at(x, y)[0]);
            }
        }
        return std::pair{lo, hi};
    };
    const RgbaImage out = smooth_regions(img, 100);
    // Away from the edge the noise (13 levels wide) is at least halved.
    const auto [dark_lo, dark_hi] = spread(out, 0, 12);
    const auto [light_lo, light_hi] = spread(out, 28, 40);
    EXPECT_LE(dark_hi - dark_lo, 6);
    EXPECT_LE(light_hi - light_lo, 6);
    // A box mean of the same radius would put about 119 next to the edge.
    EXPECT_LT(spread(out, 19, 20).second, 80);
    EXPECT_GT(spread(out, 20, 21).first, 170);
    for (uint32_t x = 0; x < 40; ++x) {
        EXPECT_EQ(out.at(x, 3)[3], 100 + x);
    }
    // Strength 0 and an already flat picture both come back byte for byte.
    EXPECT_EQ(smooth_regions(img, 0), img);
    const RgbaImage flat = RgbaImage::filled(9, 9, 30, 140, 250, 255);
    EXPECT_EQ(smooth_regions(flat, 10), flat);
}

}  // namespace
}  // namespace pelorin
