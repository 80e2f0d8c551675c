#include "trace/src/pipeline/label_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "trace/src/quantize/color_space.h"
#include "trace/src/quantize/quantize.h"

namespace trace {
namespace {

// Random labels (some past the palette, some none) with a block of label 2
// whose box is known, over enough rows to be cut into many ranges: any
// number of workers gives the sums of one, and those are right.
TEST(LabelSums, SameOnAnyNumberOfWorkers) {
    const uint32_t w = 300, h = 1000;
    const size_t palette_size = 4;
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    LabelMap labels(size_t{w} * h);
    std::mt19937 rng(3);
    for (size_t i = 0; i < labels.size(); ++i) {
        const uint32_t r = rng();
        labels[i] = r % 7 == 0 ? NO_LABEL : r % 7 == 1 ? uint16_t{5} : uint16_t(r % 2);
        img.pixels[i * 4] = uint8_t(r >> 8);
        img.pixels[i * 4 + 1] = uint8_t(r >> 16);
    }
    for (uint32_t y = 410; y < 733; ++y) {
        for (uint32_t x = 17; x < 250; ++x) {
            labels[size_t{y} * w + x] = 2;
        }
    }
    const LabelSums one = sum_labels(labels, img, w, palette_size, 1);
    const std::vector<std::optional<LabelBox>> boxes = label_boxes(one);
    ASSERT_EQ(boxes.size(), palette_size);
    EXPECT_EQ(boxes[2], (LabelBox{17, 410, 250, 733}));
    EXPECT_EQ(one.counts[2], uint64_t{233} * 323);
    EXPECT_FALSE(boxes[3].has_value());
    uint64_t light = 0, dark = 0;
    for (size_t v = 0; v < 256; ++v) {
        light += one.light[v];
        dark += one.dark[v];
    }
    EXPECT_EQ(light, one.counts[0]);
    EXPECT_EQ(dark, one.counts[1]);
    std::vector<uint64_t> runs(palette_size, 0);
    for (size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] < palette_size && (i % w == 0 || labels[i - 1] != labels[i])) {
            ++runs[labels[i]];
        }
    }
    EXPECT_EQ(one.runs, runs);

    for (size_t threads : {2u, 3u, 8u}) {
        const LabelSums many = sum_labels(labels, img, w, palette_size, threads);
        EXPECT_EQ(many.counts, one.counts) << threads;
        EXPECT_EQ(many.runs, one.runs) << threads;
        EXPECT_EQ(label_boxes(many), boxes) << threads;
        EXPECT_EQ(many.light, one.light) << threads;
        EXPECT_EQ(many.dark, one.dark) << threads;
    }
}

// Runs of one colour of every length, some with changing alpha or crossing a
// label's edge: the lumas counted per pixel light and dark.
TEST(LabelSums, LevelsCountEveryPixelOfARun) {
    const uint32_t w = 97, h = 40;
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    LabelMap labels(size_t{w} * h);
    std::mt19937 rng(11);
    uint8_t grey = 0;
    size_t left = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (left == 0) {
            grey = uint8_t(rng());
            left = 1 + rng() % 40;
        }
        --left;
        img.pixels[i * 4] = grey;
        img.pixels[i * 4 + 1] = uint8_t(grey / 2);
        img.pixels[i * 4 + 2] = 9;
        img.pixels[i * 4 + 3] = rng() % 9 == 0 ? 254 : 255;
        labels[i] = (i / 23) % 3 == 2 ? NO_LABEL : uint16_t((i / 23) % 3);
    }
    std::array<uint64_t, 256> light{}, dark{};
    for (size_t i = 0; i < labels.size(); ++i) {
        const uint8_t* p = &img.pixels[i * 4];
        if (labels[i] <= 1) {
            ++(labels[i] == 0 ? light : dark)[luma(p[0], p[1], p[2])];
        }
    }
    const LabelSums sums = sum_labels(labels, img, w, 2, 1);
    EXPECT_EQ(sums.light, light);
    EXPECT_EQ(sums.dark, dark);
}

// Black and white: the levels counted while thresholding, with the pixels
// speck removal relabelled moved over, are the levels of the final labels.
// Blotches of grey with specks of every size, some transparent; on one and
// on several workers.
TEST(LabelSums, ThresholdLevelsFollowSpeckRemoval) {
    const uint32_t w = 211, h = 157;
    std::mt19937 rng(5);
    RgbaImage img = RgbaImage::filled(w, h, 255, 255, 255, 255);
    for (int blot = 0; blot < 400; ++blot) {
        const uint32_t x0 = rng() % w, y0 = rng() % h;
        const uint32_t side = 1 + rng() % (blot < 40 ? 40 : 4);
        const uint8_t grey = uint8_t(rng());
        const uint8_t alpha = rng() % 10 == 0 ? 0 : 255;
        for (uint32_t y = y0; y < std::min(h, y0 + side); ++y) {
            for (uint32_t x = x0; x < std::min(w, x0 + side); ++x) {
                uint8_t* p = img.at(x, y);
                p[0] = grey;
                p[1] = uint8_t(grey + rng() % 3);
                p[2] = grey;
                p[3] = alpha;
            }
        }
    }
    TraceParams params;
    params.mode = 0;
    for (size_t threads : {1u, 4u}) {
        QuantizeResult q = quantize_colors(img, params, threads);
        ASSERT_TRUE(q.levels.has_value());
        const LabelSums thresholded = sum_labels(q.labels, img, w, 2, 1);
        EXPECT_EQ(q.levels->light, thresholded.light) << threads;
        EXPECT_EQ(q.levels->dark, thresholded.dark) << threads;

        const std::vector<Relabelled> relabelled =
            denoise_labels_telling(q.labels, w, h, 12, {}, threads);
        EXPECT_FALSE(relabelled.empty());
        move_levels(*q.levels, img, relabelled);
        const LabelSums after = sum_labels(q.labels, img, w, 2, threads);
        EXPECT_EQ(q.levels->light, after.light) << threads;
        EXPECT_EQ(q.levels->dark, after.dark) << threads;
        EXPECT_NE(after.light, thresholded.light) << threads;
    }
}

}  // namespace
}  // namespace trace
