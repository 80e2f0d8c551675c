#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "src/ops/colors.h"

namespace pelorin {
namespace {

// One row of pixels, each given as RGBA.
RgbaImage row_of(const std::vector<Rgba>& px) {
    RgbaImage img = RgbaImage::filled(static_cast<uint32_t>(px.size()), 1);
    for (size_t i = 0; i < px.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            img.pixels[i * 4 + c] = px[i][c];
        }
    }
    return img;
}

TEST(RemoveColor, RadiusCoreAndRampEverywhere) {
    struct Case {
        float tolerance;
        Rgba pixel;
        uint8_t want_alpha;
    };
    // Reference colour (100, 100, 100).
    const Case cases[] = {
        {0, {100, 100, 100, 255}, 0},    // the colour itself
        {0, {103, 100, 100, 255}, 0},    // r = 4: core up to 3
        {0, {100, 103, 102, 200}, 121},  // d = √13 ≈ 3.606: 200 × 0.606 truncated
        {0, {104, 100, 100, 255}, 255},  // d = 4 = r: end of the ramp
        {0, {105, 100, 100, 255}, 255},  // beyond the radius: untouched
        {0, {104, 100, 100, 90}, 90},    // ramp never raises alpha
        {100, {253, 100, 100, 255}, 0},  // r = 204: core up to 153
        {100, {254, 100, 100, 255}, 5},  // band 51 wide: 255 × 1 / 51
        {100, {255, 255, 255, 255}, 255},
    };
    for (const Case& c : cases) {
        const RgbaImage img = row_of({c.pixel});
        const RgbaImage out = remove_color(img, {100, 100, 100, 0}, {}, c.tolerance);
        EXPECT_EQ(out.pixels[3], c.want_alpha)
            << c.tolerance << " " << int{c.pixel[0]} << "," << int{c.pixel[1]};
        EXPECT_EQ(out.pixels[0], c.pixel[0]);  // colour channels never change
    }
}

TEST(RemoveColor, SeedsSpreadOnlyThroughFullyRemovedPixels) {
    // W white, B a band pixel at tolerance 0 (d = √10, alpha 255 × 0.162 = 41), X far.
    const Rgba W{255, 255, 255, 255}, B{252, 255, 254, 255}, X{0, 0, 0, 255};
    const RgbaImage img = row_of({W, W, B, W, W, X, W});
    auto alphas = [](const RgbaImage& im) {
        std::vector<int> a;
        for (size_t i = 3; i < im.pixels.size(); i += 4) {
            a.push_back(im.pixels[i]);
        }
        return a;
    };
    const Rgba white{255, 255, 255, 255};
    EXPECT_EQ(alphas(remove_color(img, white, {{0, 0}}, 0.0f)),
              (std::vector<int>{0, 0, 41, 255, 255, 255, 255}));
    EXPECT_EQ(alphas(remove_color(img, white, {}, 0.0f)),
              (std::vector<int>{0, 0, 41, 0, 0, 255, 0}));
    // A seed on a far pixel changes nothing at all; seeds outside are dropped.
    EXPECT_EQ(remove_color(img, white, {{5, 0}, {70, 0}, {0, 9}}, 0.0f), img);
}

TEST(RemoveColor, ObjectBehindAPartlyOpaqueRingIsKept) {
    // 7 × 7 white picture with a white centre pixel inside a ring of band pixels.
    // The border's bucket gives (252, 252, 252); at tolerance 5 (r = 14, core
    // 10.5) white is in the core and (240, 252, 252) (d = 12) in the band.
    RgbaImage img = RgbaImage::filled(7, 7, 255, 255, 255, 255);
    for (uint32_t y = 2; y <= 4; ++y) {
        for (uint32_t x = 2; x <= 4; ++x) {
            if (x != 3 || y != 3) {
                img.at(x, y)[0] = 240;
                img.at(x, y)[1] = 252;
                img.at(x, y)[2] = 252;
            }
        }
    }
    const RgbaImage out = remove_background(img, 5.0f);
    EXPECT_EQ(out.at(0, 0)[3], 0);
    EXPECT_EQ(out.at(1, 3)[3], 0);
    EXPECT_EQ(out.at(2, 3)[3], 109);  // 255 × 1.5 / 3.5
    EXPECT_EQ(out.at(3, 3)[3], 255);  // the object inside
    // Without seeds the colour goes everywhere, the centre included.
    EXPECT_EQ(remove_color(img, {252, 252, 252, 255}, {}, 5.0f).at(3, 3)[3], 0);
}

TEST(FloodFill, ToleranceZeroNeedsSameRgbAndAlphaWithinOne) {
    const Rgba S{10, 20, 30, 100};
    const RgbaImage img = row_of(
        {{10, 20, 30, 101}, S, {10, 20, 30, 99}, {10, 20, 30, 102}, S, {11, 20, 30, 100}, S});
    const RgbaImage out = flood_fill(img, 1, 0, {1, 2, 3, 4}, 0.0f);
    const Rgba filled{1, 2, 3, 4};
    auto px = [&](size_t i) {
        return Rgba{out.pixels[i * 4], out.pixels[i * 4 + 1], out.pixels[i * 4 + 2],
                    out.pixels[i * 4 + 3]};
    };
    EXPECT_EQ(px(0), filled);
    EXPECT_EQ(px(1), filled);
    EXPECT_EQ(px(2), filled);
    EXPECT_NE(px(3), filled);  // alpha 2 apart stops the fill
    EXPECT_NE(px(4), filled);  // same colour but not connected
    // Seeds outside give a copy; matching compares source pixels, so filling with
    // a colour that equals the seed's neighbours does not leak.
    EXPECT_EQ(flood_fill(img, 7, 0, filled, 0.0f), img);
    EXPECT_EQ(flood_fill(img, 0, 1, filled, 0.0f), img);
}

TEST(FloodFill, FillsAWholeImageWithoutRecursion) {
    const RgbaImage img = RgbaImage::filled(1500, 1000, 5, 5, 5, 255);
    const RgbaImage out = flood_fill(img, 700, 500, {9, 9, 9, 255}, 10.0f);
    EXPECT_EQ(out, RgbaImage::filled(1500, 1000, 9, 9, 9, 255));
}

// The floods as first written: mark a pixel when it is taken off the stack.
// `decide` returns the new pixel (or none to stop there) and whether to spread.
template <class Decide>
RgbaImage reference_flood(const RgbaImage& img, std::vector<PixelPos> stack, Decide decide) {
    RgbaImage out = img;
    std::vector<bool> seen(img.width * img.height);
    while (!stack.empty()) {
        const PixelPos p = stack.back();
        stack.pop_back();
        if (p.x >= img.width || p.y >= img.height || seen[p.y * img.width + p.x]) {
            continue;
        }
        seen[p.y * img.width + p.x] = true;
        if (!decide(img.at(p.x, p.y), out.at(p.x, p.y))) {
            continue;
        }
        if (p.x > 0)
            stack.push_back({p.x - 1, p.y});
        if (p.y > 0)
            stack.push_back({p.x, p.y - 1});
        stack.push_back({p.x + 1, p.y});
        stack.push_back({p.x, p.y + 1});
    }
    return out;
}

TEST(Floods, MarkingOnPushReachesWhatMarkingOnPopReaches) {
    // Blotchy random picture: 4 × 4 blocks of a few near colours, some noise.
    RgbaImage img = RgbaImage::filled(37, 29);
    uint32_t seed = 3;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    std::vector<Rgba> block(10 * 8);
    for (Rgba& b : block) {
        b = Rgba{uint8_t(next() % 3 * 30), uint8_t(next() % 2 * 40), 50,
                 uint8_t(255 - next() % 2 * 60)};
    }
    for (uint32_t y = 0; y < img.height; ++y) {
        for (uint32_t x = 0; x < img.width; ++x) {
            const Rgba& b = block[(y / 4) * 10 + x / 4];
            for (int c = 0; c < 4; ++c) {
                img.at(x, y)[c] =
                    static_cast<uint8_t>(std::clamp<int>(b[c] + int(next() % 5) - 2, 0, 255));
            }
        }
    }
    for (float tolerance : {0.0f, 2.0f, 3.3f, 20.0f, 60.0f, 100.0f}) {
        for (PixelPos s : {PixelPos{0, 0}, PixelPos{18, 14}, PixelPos{36, 28}}) {
            const uint8_t* sp = img.at(s.x, s.y);
            const Rgba seed_rgba{sp[0], sp[1], sp[2], sp[3]};
            const float h = tolerance / 100 * 180, ha = std::max(h, 1.0f);
            const RgbaImage want_fill =
                reference_flood(img, {s}, [&](const uint8_t* p, uint8_t* o) {
                    const float d = std::sqrt(float((p[0] - sp[0]) * (p[0] - sp[0]) +
                                                    (p[1] - sp[1]) * (p[1] - sp[1]) +
                                                    (p[2] - sp[2]) * (p[2] - sp[2])));
                    if (!(d <= h && std::abs(p[3] - sp[3]) <= ha))
                        return false;
                    o[0] = 1, o[1] = 2, o[2] = 3, o[3] = 4;
                    return true;
                });
            EXPECT_EQ(flood_fill(img, s.x, s.y, {1, 2, 3, 4}, tolerance), want_fill);

            const std::vector<PixelPos> seeds = {s, {5, 5}, s, {30, 3}, {99, 0}};
            const float r = tolerance / 100 * 200 + 4, g = r / 4, core = r - g;
            const RgbaImage want_removed =
                reference_flood(img, seeds, [&](const uint8_t* p, uint8_t* o) {
                    const float d = std::sqrt(float((p[0] - sp[0]) * (p[0] - sp[0]) +
                                                    (p[1] - sp[1]) * (p[1] - sp[1]) +
                                                    (p[2] - sp[2]) * (p[2] - sp[2])));
                    if (d > r)
                        return false;
                    const float ramp = std::clamp(float(p[3]) * (d - core) / g, 0.0f, 255.0f);
                    o[3] = d <= core ? 0 : std::min(p[3], uint8_t(ramp));
                    return o[3] == 0;
                });
            EXPECT_EQ(remove_color(img, seed_rgba, seeds, tolerance), want_removed)
                << tolerance << " " << s.x;
        }
    }
}

TEST(AutoBackground, DominantBorderColour) {
    // Border mostly (20, 40, 200); a few red pixels; the inside does not count.
    RgbaImage img = RgbaImage::filled(6, 5, 20, 40, 200, 255);
    img.at(0, 0)[0] = 250;
    img.at(3, 2)[0] = 0;
    EXPECT_EQ(dominant_border_color(img), (Rgba{20, 44, 204, 255}));
    // Nothing opaque enough (alpha 128) on the border: white.
    EXPECT_EQ(dominant_border_color(RgbaImage::filled(3, 3, 0, 0, 0, 128)),
              (Rgba{255, 255, 255, 255}));
    // A tie takes the lowest bucket.
    const RgbaImage tie = row_of({{200, 0, 0, 255}, {8, 0, 0, 255}});
    EXPECT_EQ(dominant_border_color(tie), (Rgba{12, 4, 4, 255}));
    // A fully transparent picture: removing white changes nothing.
    const RgbaImage clear = RgbaImage::filled(5, 4);
    EXPECT_EQ(remove_background(clear, 30.0f), clear);
}

TEST(AutoBackground, CountsCornersTwiceAndSkipsHalfTransparent) {
    const RgbaImage img = row_of({{0, 0, 0, 129}, {0, 0, 0, 128}, {16, 0, 0, 255}});
    BorderHistogram h;
    count_border_color(img, h, 0, 0);
    count_border_color(img, h, 1, 0);
    count_border_color(img, h, 2, 0);
    count_border_color(img, h, 2, 0);
    count_border_color(img, h, 3, 0);  // outside: ignored
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ((h[ColorBucket{0, 0, 0}]), 1u);
    EXPECT_EQ((h[ColorBucket{2, 0, 0}]), 2u);
}

}  // namespace
}  // namespace pelorin
