/*
 * Tests quantize_colors in its three modes: mode 0 splits by a luma threshold, mode 1 makes grey
 * levels and mode 2 picks colours. The file also tests merge_similar_labels and fringe_mask.
 * Pictures are built with filled and put so the palette and each pixel's label can be checked
 * exactly, and pixels with low alpha are expected to get NO_LABEL. The last tests check that a
 * short pixel buffer is read only as far as it goes. They also check that labels, palette and rare
 * colours stay the same for any number of workers.
 */
#include "trace/src/quantize/quantize.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace trace {
namespace {

using Px = std::array<uint8_t, 4>;

// Wraps RgbaImage::filled, taking the four channels as one Px so tests can pass colour literals.
RgbaImage filled(uint32_t w, uint32_t h, Px c) {
    return RgbaImage::filled(w, h, c[0], c[1], c[2], c[3]);
}

// Writes all four channels of one pixel through img.at, addressed x first, then y.
void put(RgbaImage& img, uint32_t x, uint32_t y, Px c) {
    for (int k = 0; k < 4; ++k) {
        img.at(x, y)[k] = c[k];
    }
}

// Colour mode (mode 2) with the requested palette size; every other field keeps its default.
TraceParams colour_params(uint32_t colors) {
    TraceParams p;
    p.mode = 2;
    p.colors = colors;
    return p;
}

TEST(QuantizeBlackWhite, ThresholdAndAlphaRule) {
    // luma of (128,128,128) is 128, of (127,127,127) is 127
    RgbaImage img = RgbaImage::filled(5, 1);
    put(img, 0, 0, {128, 128, 128, 255});
    put(img, 1, 0, {127, 127, 127, 255});
    // Alpha 127 is below the opacity cut and gets NO_LABEL, while alpha 128 counts as opaque
    // whatever the colour.
    put(img, 2, 0, {0, 0, 0, 127});
    put(img, 3, 0, {0, 0, 0, 128});
    put(img, 4, 0, {255, 255, 255, 128});
    TraceParams p;
    p.mode = 0;
    p.threshold = 128;
    QuantizeResult r = quantize_colors(img, p);
    // With threshold 128, luma 128 gets label 0 (white) and 127 gets label 1 (black), so luma at
    // or above the threshold is white.
    EXPECT_EQ(r.labels, (LabelMap{0, 1, NO_LABEL, 1, 0}));
    EXPECT_EQ(r.palette, (std::vector<Rgb>{{255, 255, 255}, {0, 0, 0}}));
    EXPECT_TRUE(r.rare_colors.empty());

    // Threshold 0 puts every opaque pixel at or above it, so all of them become white.
    p.threshold = 0;
    EXPECT_EQ(quantize_colors(img, p).labels, (LabelMap{0, 0, NO_LABEL, 0, 0}));
    // the palette stays [white, black] even for an all-black picture
    EXPECT_EQ(quantize_colors(filled(2, 2, {0, 0, 0, 255}), p).palette.size(), 2u);
}

// Left half red, right half blue.
RgbaImage two_colours(uint32_t w, uint32_t h) {
    // Red fills the picture, then columns from w / 2 onward are painted blue.
    RgbaImage img = filled(w, h, {200, 30, 30, 255});
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = w / 2; x < w; ++x) {
            put(img, x, y, {20, 40, 220, 255});
        }
    }
    return img;
}

TEST(QuantizeColour, TwoColourPictureGivesExactlyTwoEntries) {
    RgbaImage img = two_colours(12, 8);
    // 0 and 300 probe both clamped ends; whatever the request, a two-colour picture must give
    // exactly two entries.
    for (uint32_t colors : {0u, 2u, 6u, 300u}) {
        QuantizeResult r = quantize_colors(img, colour_params(colors));
        ASSERT_EQ(r.palette.size(), 2u) << colors;
        std::set<Rgb> got(r.palette.begin(), r.palette.end());
        EXPECT_EQ(got, (std::set<Rgb>{{200, 30, 30}, {20, 40, 220}})) << colors;
        // 12 × 8 = 96 labels, one per pixel in row-major order, read back as y * 12 + x.
        ASSERT_EQ(r.labels.size(), 96u);
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 12; ++x) {
                // Columns 0–5 are red and 6–11 blue, since w / 2 = 6.
                Rgb want = x < 6 ? Rgb{200, 30, 30} : Rgb{20, 40, 220};
                ASSERT_EQ(r.palette[r.labels[y * 12 + x]], want) << x << "," << y;
            }
        }
    }
}

TEST(QuantizeColour, FlatColourAndTransparentPictures) {
    // A single opaque colour gives a one-entry palette, and all 12 labels are 0.
    QuantizeResult flat = quantize_colors(filled(4, 3, {9, 99, 199, 255}), colour_params(8));
    EXPECT_EQ(flat.palette, (std::vector<Rgb>{{9, 99, 199}}));
    EXPECT_EQ(flat.labels, LabelMap(12, 0));

    for (uint8_t mode : {1, 2}) {
        TraceParams p = colour_params(8);
        p.mode = mode;
        // Alpha 100 is below the opacity cut, so in grey and colour mode no pixel is labelled and
        // the palette is empty.
        QuantizeResult none = quantize_colors(filled(3, 3, {50, 60, 70, 100}), p);
        EXPECT_TRUE(none.palette.empty());
        EXPECT_EQ(none.labels, LabelMap(9, NO_LABEL));
    }
}

TEST(QuantizeColour, AntiAliasedLineJoinsANeighbour) {
    // Black | one column of mid grey | white: the grey column is a blend of
    // its neighbours and must not become a colour of its own.
    RgbaImage img = filled(21, 10, {0, 0, 0, 255});
    for (uint32_t y = 0; y < 10; ++y) {
        put(img, 10, y, {128, 128, 128, 255});
        for (uint32_t x = 11; x < 21; ++x) {
            put(img, x, y, {255, 255, 255, 255});
        }
    }
    // colors = 3 leaves room for a third entry, so only the treatment of blended pixels keeps the
    // grey column out of the palette.
    QuantizeResult r = quantize_colors(img, colour_params(3));
    ASSERT_EQ(r.palette.size(), 2u);
    std::set<Rgb> got(r.palette.begin(), r.palette.end());
    EXPECT_EQ(got, (std::set<Rgb>{{0, 0, 0}, {255, 255, 255}}));
}

TEST(QuantizeGrey, LevelsAreGreyAndOrdered) {
    // Three flat bands of distinct luma.
    RgbaImage img = filled(30, 6, {20, 20, 20, 255});
    // Columns 0–9 are dark grey, 10–19 green and 20–29 near white; green's luma makes the middle
    // level a grey 117, not green.
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 10; x < 20; ++x) {
            put(img, x, y, {0, 200, 0, 255});  // luma 117
        }
        for (uint32_t x = 20; x < 30; ++x) {
            put(img, x, y, {250, 250, 250, 255});
        }
    }
    // Pixel (0, 0) is made transparent, so labels[0] must be NO_LABEL while labels[1] stays in the
    // dark band.
    put(img, 0, 0, {0, 0, 0, 0});
    TraceParams p;
    p.mode = 1;
    p.colors = 3;
    QuantizeResult r = quantize_colors(img, p);
    // Grey entries have equal channels and are ordered by luma, dark to light.
    EXPECT_EQ(r.palette, (std::vector<Rgb>{{20, 20, 20}, {117, 117, 117}, {250, 250, 250}}));
    EXPECT_EQ(r.labels[0], NO_LABEL);
    EXPECT_EQ(r.labels[1], 0);
    // labels[15] lies in the green band and labels[25] in the light band of row 0.
    EXPECT_EQ(r.labels[15], 1);
    EXPECT_EQ(r.labels[25], 2);
    EXPECT_TRUE(r.rare_colors.empty());
}

TEST(MergeSimilarLabels, BorderShareAndDistanceRules) {
    // Two 4 × 4 halves side by side: border 4 edges, smaller count 16, B = 0.25.
    struct Case {
        // Colour of the right half; the left half is always (100, 100, 100).
        Rgb right;
        std::vector<Rgb> protect;
        // Palette size expected after the merge.
        size_t entries;
    };
    const Case cases[] = {
        {{100, 100, 111}, {}, 1},                 // distance 11 < 12 with B > 0.15
        {{100, 100, 125}, {}, 2},                 // distance 25 needs B > 0.5
        {{100, 100, 111}, {{100, 100, 111}}, 2},  // protected colours never merge
    };
    for (const Case& c : cases) {
        QuantizeResult q;
        q.palette = {{100, 100, 100}, c.right};
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                q.labels.push_back(x < 4 ? 0 : 1);
            }
        }
        // 8 and 4 give the label grid's width and height; colours listed in protect are kept out
        // of any merge.
        QuantizeResult m = merge_similar_labels(q, 8, 4, c.protect);
        EXPECT_EQ(m.palette.size(), c.entries);
        // Only a merged pair is checked further: its one entry is the mean of both halves and
        // every label points to it.
        if (c.entries == 1) {
            EXPECT_EQ(m.palette[0], (Rgb{100, 100, 106}));  // mean 105.5 rounds away from zero
            EXPECT_EQ(m.labels, LabelMap(32, 0));
        }
    }
}

TEST(QuantizeColour, FixedPaletteUsesCallerColours) {
    RgbaImage img = two_colours(8, 4);
    TraceParams p = colour_params(4);
    // palette_kind 3 uses fixed_colors; the expected palette holds only red and blue, without the
    // second blue or the green that no pixel matches.
    p.palette_kind = 3;
    p.fixed_colors = {{0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    QuantizeResult r = quantize_colors(img, p);
    std::set<Rgb> got(r.palette.begin(), r.palette.end());
    EXPECT_EQ(got, (std::set<Rgb>{{0, 0, 255}, {255, 0, 0}}));
    // labels[0] is the top-left red pixel and labels[7] the top-right blue pixel of the 8-wide
    // row.
    EXPECT_EQ(r.palette[r.labels[0]], (Rgb{255, 0, 0}));
    EXPECT_EQ(r.palette[r.labels[7]], (Rgb{0, 0, 255}));
}

TEST(FringeMask, SoftRimIsLeftOut) {
    // An opaque red block with a faded red rim column against transparency.
    RgbaImage img = filled(6, 3, {0, 0, 0, 0});
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            put(img, x, y, {255, 0, 0, 255});
        }
        // Column 3 is a darker red at alpha 180, forming the rim; columns 4 and 5 stay
        // transparent.
        put(img, 3, y, {170, 0, 0, 180});
    }
    // The mask has one byte per pixel, indexed y * 6 + x; the block's edge column 2 is set, but
    // the rim and transparent pixels are not.
    std::vector<uint8_t> f = fringe_mask(img, false);
    for (uint32_t y = 0; y < 3; ++y) {
        EXPECT_TRUE(f[y * 6 + 2]);
        EXPECT_FALSE(f[y * 6 + 3]);  // rim
        EXPECT_FALSE(f[y * 6 + 4]);  // transparent
    }
}

TEST(QuantizeColors, ShortBufferIsReadOnlyAsFarAsItGoes) {
    // A buffer of 7 pixels for a 4 × 3 picture: no mode reads past it.
    RgbaImage img = RgbaImage::filled(4, 3, 90, 10, 10, 255);
    // 28 bytes hold 7 whole pixels of the 12 the size claims, and one label is expected per pixel
    // present.
    img.pixels.resize(7 * 4);
    // Pixel 3 is (3, 0); its neighbour below, pixel 7, lies beyond the buffer.
    img.pixels[3 * 4 + 3] = 200;  // a semi-transparent pixel next to nothing
    for (uint8_t mode : {0, 1, 2}) {
        // Palette kinds 0 and 2 are run in each mode, and every label must be NO_LABEL or an index
        // into the palette.
        for (uint8_t kind : {0, 2}) {
            TraceParams p = colour_params(4);
            p.mode = mode;
            p.palette_kind = kind;
            QuantizeResult r = quantize_colors(img, p);
            EXPECT_EQ(r.labels.size(), 7u);
            for (uint16_t l : r.labels) {
                EXPECT_TRUE(l == NO_LABEL || l < r.palette.size());
            }
        }
    }
}

TEST(QuantizeColors, SameResultOnAnyNumberOfWorkers) {
    // Large enough for the pixel sweeps to be cut into several ranges: flat
    // blocks with soft edges and noise, and a soft rim against transparency.
    const uint32_t w = 1100, h = 800;
    RgbaImage img = filled(w, h, {0, 0, 0, 255});
    std::mt19937 rng(17);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Blocks alternate on a 90 × 70 grid, green follows the row and blue switches every
            // 100 columns, with noise of ±4 on each channel.
            const bool block = (x / 90 + y / 70) % 3 == 0;
            const int noise = int(rng() % 9) - 4;
            // Alpha x * 6 rises from 0 to 234 over columns 0–39, giving the soft rim.
            const uint8_t a = x < 40 ? uint8_t(x * 6) : 255;
            put(img, x, y,
                {uint8_t(std::clamp((block ? 200 : 40) + noise, 0, 255)),
                 uint8_t(std::clamp(int(y % 256) / 2 + noise, 0, 255)),
                 uint8_t(std::clamp((x % 200 < 100 ? 30 : 170) + noise, 0, 255)), a});
        }
    }
    TraceParams grey;
    grey.mode = 1;
    grey.colors = 6;
    TraceParams rare = colour_params(8);
    rare.palette_kind = 2;
    TraceParams black_white;
    black_white.mode = 0;
    black_white.threshold = 100;
    // Each setting runs once on one worker as the reference, then on 3 and 8 workers, and the
    // outputs must match it exactly.
    for (const TraceParams& p : {colour_params(8), grey, rare, black_white}) {
        const QuantizeResult one = quantize_colors(img, p, 1);
        for (size_t threads : {3u, 8u}) {
            const QuantizeResult many = quantize_colors(img, p, threads);
            EXPECT_EQ(many.labels, one.labels) << int(p.mode) << " on " << threads;
            EXPECT_EQ(many.palette, one.palette) << int(p.mode) << " on " << threads;
            EXPECT_EQ(many.rare_colors, one.rare_colors) << int(p.mode) << " on " << threads;
        }
    }
}

}  // namespace
}  // namespace trace
