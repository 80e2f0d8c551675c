#include "trace/src/quantize/cut_edge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace trace {
namespace {

using Px = std::array<uint8_t, 4>;

void put(RgbaImage& img, uint32_t x, uint32_t y, Px c) {
    for (int k = 0; k < 4; ++k) {
        img.at(x, y)[k] = c[k];
    }
}

// A red block of 3 × 3 with a rim pixel of the given colour and alpha right of
// its middle row, on transparency; the rim pixel has label 1, the block 0 and
// an unrelated label 2 sits at the far corner.
struct RimFixture {
    RgbaImage img = RgbaImage::filled(7, 3);
    QuantizeResult q;
    RimFixture(Px rim) {
        q.labels.assign(21, NO_LABEL);
        for (uint32_t y = 0; y < 3; ++y) {
            for (uint32_t x = 0; x < 3; ++x) {
                put(img, x, y, {255, 0, 0, 255});
                q.labels[y * 7 + x] = 0;
            }
        }
        put(img, 3, 1, rim);
        q.labels[10] = 1;
        put(img, 6, 2, {0, 0, 255, 255});
        q.labels[20] = 2;
        q.palette = {{255, 0, 0}, {170, 0, 0}, {0, 0, 255}};
    }
};

TEST(ReassignEdgePixels, FadedRimTakesTheSolidLabel) {
    RimFixture f({170, 0, 0, 180});
    reassign_edge_pixels(f.q, f.img, false);
    EXPECT_EQ(f.q.labels[10], 0);
    EXPECT_EQ(f.q.labels[20], 1);  // labels above the dropped entry shift down
    EXPECT_EQ(f.q.palette, (std::vector<Rgb>{{255, 0, 0}, {0, 0, 255}}));
}

TEST(ReassignEdgePixels, UnchangedCases) {
    // A rim colour that does not fade from red stays; so does everything
    // without a semi-transparent rim pixel.
    RimFixture green({0, 200, 0, 180});
    QuantizeResult before = green.q;
    reassign_edge_pixels(green.q, green.img, false);
    EXPECT_EQ(green.q.labels, before.labels);
    EXPECT_EQ(green.q.palette, before.palette);

    RimFixture opaque({170, 0, 0, 255});
    QuantizeResult unused = opaque.q;
    unused.palette.push_back({1, 2, 3});  // unused entry: no compaction without a change
    reassign_edge_pixels(unused, opaque.img, false);
    EXPECT_EQ(unused.palette.size(), 4u);

    RimFixture wrong({170, 0, 0, 180});
    wrong.q.labels.pop_back();
    QuantizeResult short_map = wrong.q;
    reassign_edge_pixels(wrong.q, wrong.img, false);
    EXPECT_EQ(wrong.q.labels, short_map.labels);
}

TEST(ReassignEdgePixels, EqualVotesGoToTheNearerColour) {
    // (250,0,0) | rim (120,0,0) alpha 240 | (255,0,0), transparency below.
    // Both solid neighbours explain the rim and vote once; the right one is
    // reached first, but the left one's colour is nearer.
    RgbaImage img = RgbaImage::filled(3, 2);
    put(img, 0, 0, {250, 0, 0, 255});
    put(img, 1, 0, {120, 0, 0, 240});
    put(img, 2, 0, {255, 0, 0, 255});
    QuantizeResult q{
        {1, 2, 0, NO_LABEL, NO_LABEL, NO_LABEL}, {{255, 0, 0}, {250, 0, 0}, {120, 0, 0}}, {}, {}};
    reassign_edge_pixels(q, img, false);
    EXPECT_EQ(q.labels, (LabelMap{1, 1, 0, NO_LABEL, NO_LABEL, NO_LABEL}));
    EXPECT_EQ(q.palette.size(), 2u);
}

// Rows of solid pixels and faded rims of random colours between transparent
// rows, large enough to be cut into many ranges: any number of workers
// relabels exactly as one does, and every rim changes.
TEST(ReassignEdgePixels, SameResultOnAnyNumberOfWorkers) {
    const uint32_t w = 512, h = 1100;
    RgbaImage img = RgbaImage::filled(w, h);
    QuantizeResult q;
    q.palette = {{255, 0, 0}, {0, 0, 255}, {170, 0, 0}, {0, 0, 170}};
    q.labels.assign(size_t{w} * h, NO_LABEL);
    std::mt19937 rng(7);
    for (uint32_t y = 0; y < h; y += 2) {
        bool red = false;
        for (uint32_t x = 0; x < w; ++x) {
            const bool rim = x % 2 == 1;
            red = rim ? red : rng() % 2 == 0;  // a rim fades from the solid on its left
            const uint8_t level = rim ? 170 : 255;
            put(img, x, y,
                {uint8_t(red ? level : 0), 0, uint8_t(red ? 0 : level), uint8_t(rim ? 180 : 255)});
            q.labels[size_t{y} * w + x] = uint16_t((red ? 0 : 1) + (rim ? 2 : 0));
        }
    }
    QuantizeResult one = q;
    reassign_edge_pixels(one, img, false, 1);
    EXPECT_EQ(std::count_if(one.labels.begin(), one.labels.end(),
                            [](uint16_t l) { return l != NO_LABEL && l > 1; }),
              0);
    for (size_t threads : {2u, 3u, 8u}) {
        QuantizeResult many = q;
        reassign_edge_pixels(many, img, false, threads);
        EXPECT_EQ(many.labels, one.labels) << threads;
        EXPECT_EQ(many.palette, one.palette) << threads;
    }
}

TEST(RelabelBlendPixels, BlendBetweenTwoPureColours) {
    // Row: black black [grey 64] white white; the middle pixel is not pure.
    RgbaImage img = RgbaImage::filled(5, 1);
    put(img, 0, 0, {0, 0, 0, 255});
    put(img, 1, 0, {0, 0, 0, 255});
    put(img, 2, 0, {64, 64, 64, 255});
    put(img, 3, 0, {255, 255, 255, 255});
    put(img, 4, 0, {255, 255, 255, 255});
    std::vector<uint8_t> pure{1, 1, 0, 1, 1};
    struct Case {
        std::vector<Rgb> palette;
        LabelMap labels;
        uint16_t middle;
        size_t entries;
    };
    const Case cases[] = {
        // own colour grey 128: black wins whichever of black and white is listed first
        {{{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}, {0, 0, 1, 2, 2}, 0, 2},
        {{{255, 255, 255}, {128, 128, 128}, {0, 0, 0}}, {2, 2, 1, 0, 0}, 1, 2},
        // own colour exactly the pixel's: 0 is not less than half of 0
        {{{0, 0, 0}, {64, 64, 64}, {255, 255, 255}}, {0, 0, 1, 2, 2}, 1, 3},
    };
    for (const Case& c : cases) {
        QuantizeResult q{c.labels, c.palette, {}, {}};
        QuantizeResult r = relabel_blend_pixels(q, img, pure);
        EXPECT_EQ(r.labels[2], c.middle);
        EXPECT_EQ(r.palette.size(), c.entries);
    }
    QuantizeResult q{{0, 0, 1, 2, 2}, {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}, {}, {}};
    EXPECT_EQ(relabel_blend_pixels(q, img, {1, 1, 0, 1}).labels, q.labels);  // wrong length
}

TEST(CompactPalette, DropsUnusedAndMergesDuplicates) {
    LabelMap labels{3, 0, NO_LABEL, 3, 2};
    std::vector<Rgb> palette{{1, 1, 1}, {9, 9, 9}, {5, 5, 5}, {1, 1, 1}};
    compact_palette(labels, palette);
    EXPECT_EQ(palette, (std::vector<Rgb>{{1, 1, 1}, {5, 5, 5}}));
    EXPECT_EQ(labels, (LabelMap{0, 0, NO_LABEL, 0, 1}));

    // A long map cut into many ranges, where an entry is used only in the
    // last pixel: any number of workers compacts as one does.
    std::vector<Rgb> many_entries{{1, 1, 1}, {9, 9, 9}, {5, 5, 5}, {1, 1, 1}, {7, 7, 7}};
    LabelMap long_map(700'000);
    std::mt19937 rng(5);
    for (uint16_t& l : long_map) {
        const uint32_t r = rng() % 4;
        l = r == 1 ? NO_LABEL : uint16_t(r);
    }
    long_map.back() = 4;
    LabelMap one = long_map;
    std::vector<Rgb> one_palette = many_entries;
    compact_palette(one, one_palette, 1);
    EXPECT_EQ(one_palette, (std::vector<Rgb>{{1, 1, 1}, {5, 5, 5}, {7, 7, 7}}));
    EXPECT_EQ(one.back(), 2);
    for (size_t threads : {2u, 3u, 8u}) {
        LabelMap got = long_map;
        std::vector<Rgb> got_palette = many_entries;
        compact_palette(got, got_palette, threads);
        EXPECT_EQ(got, one) << threads;
        EXPECT_EQ(got_palette, one_palette) << threads;
    }
}

TEST(RimColorMatches, FadedColourLiesOnTheSegment) {
    Lab faded = oklab(90, 0, 0);  // 255 × 180 / 510
    EXPECT_TRUE(rim_color_matches(faded, {255, 0, 0}, 180).matches);
    EXPECT_NEAR(rim_color_matches(faded, {255, 0, 0}, 180).dist_sq, 0.0, 1e-6);
    EXPECT_FALSE(rim_color_matches(oklab(0, 200, 0), {255, 0, 0}, 180).matches);
}

TEST(EdgePixelMask, RangeOfIndices) {
    RgbaImage img = RgbaImage::filled(3, 1);
    put(img, 0, 0, {0, 0, 0, 200});
    put(img, 1, 0, {0, 0, 0, 200});
    put(img, 2, 0, {0, 0, 0, 100});
    EXPECT_EQ(edge_pixel_mask(img, 0, 5), (std::vector<uint8_t>{0, 1, 0, 0, 0}));
    EXPECT_EQ(edge_pixel_mask(img, 1, 2), (std::vector<uint8_t>{1}));
}

}  // namespace
}  // namespace trace
